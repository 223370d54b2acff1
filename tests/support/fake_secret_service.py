#!/usr/bin/python3
"""A stand-in for the desktop's secret store (the Secret Service) on a
private session bus, for the tests of the program's saved logins.

Starts its own dbus-daemon (a session bus of its own, listening on the given
D-Bus address, which the caller picks short enough for a socket address),
takes the name org.freedesktop.secrets on it and answers the calls a client
library makes to store, look up and delete passwords: plain sessions only,
one collection (alias "default"), nothing ever locked. After each change it
writes what it holds to <folder>/items.json as a list of
{"label", "attributes", "secret"}.

With --silent it takes the name and answers no call at all, as a service
that hangs: every call waits until the caller gives up.

Prints one line "address <bus address>" when ready and runs until its
standard input closes; when the bus cannot be started, one line
"error <what failed>" instead, and ends.
"""
import argparse
import json
import os
import subprocess
import sys
import urllib.parse
from xml.sax.saxutils import escape

import dbus
import dbus.lowlevel
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

SERVICE = "org.freedesktop.Secret.Service"
COLLECTION = "org.freedesktop.Secret.Collection"
ITEM = "org.freedesktop.Secret.Item"
SESSION = "org.freedesktop.Secret.Session"
PROPERTIES = "org.freedesktop.DBus.Properties"
BASE = "/org/freedesktop/secrets"
COLLECTION_PATH = BASE + "/collection/login"
ALIAS_PATH = BASE + "/aliases/default"


class NotSupported(dbus.DBusException):
    _dbus_error_name = "org.freedesktop.DBus.Error.NotSupported"


class NoSuchProperty(dbus.DBusException):
    _dbus_error_name = "org.freedesktop.DBus.Error.InvalidArgs"


class Store:
    def __init__(self, bus, state):
        self.bus = bus
        self.state = state
        self.items = {}
        self.next = 1
        self.save()

    def save(self):
        rows = [{"label": i.label, "attributes": i.attributes, "secret": i.secret.decode("utf-8", "replace")}
                for i in self.items.values()]
        with open(self.state + ".tmp", "w") as f:
            json.dump(rows, f)
        os.replace(self.state + ".tmp", self.state)

    def search(self, attributes):
        wanted = {str(k): str(v) for k, v in attributes.items()}
        return [dbus.ObjectPath(p) for p, i in self.items.items()
                if all(i.attributes.get(k) == v for k, v in wanted.items())]

    def create(self, label, attributes, secret, content_type, replace):
        if replace:
            for path, item in self.items.items():
                if item.attributes == attributes:
                    item.label, item.secret, item.content_type = label, secret, content_type
                    self.save()
                    return path
        path = "%s/%d" % (COLLECTION_PATH, self.next)
        self.next += 1
        self.items[path] = Item(self, path, label, attributes, secret, content_type)
        self.save()
        return path

    def delete(self, path):
        item = self.items.pop(path, None)
        if item:
            item.remove_from_connection()
        self.save()


class PropertyObject(dbus.service.Object):
    def props(self, interface):
        return {}

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        values = self.props(interface)
        if name not in values:
            raise NoSuchProperty(name)
        return values[name]

    @dbus.service.method(PROPERTIES, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return dbus.Dictionary(self.props(interface), signature="sv")

    @dbus.service.method(PROPERTIES, in_signature="ssv")
    def Set(self, interface, name, value):
        pass


class Item(PropertyObject):
    def __init__(self, store, path, label, attributes, secret, content_type):
        super().__init__(store.bus, path)
        self.store, self.path = store, path
        self.label, self.attributes, self.secret, self.content_type = label, attributes, secret, content_type

    def props(self, interface):
        if interface != ITEM:
            return {}
        return {"Locked": dbus.Boolean(False), "Label": dbus.String(self.label),
                "Attributes": dbus.Dictionary(self.attributes, signature="ss"),
                "Created": dbus.UInt64(0), "Modified": dbus.UInt64(0)}

    def value(self, session):
        return (dbus.ObjectPath(session), dbus.ByteArray(b""), dbus.ByteArray(self.secret),
                dbus.String(self.content_type))

    @dbus.service.method(ITEM, out_signature="o")
    def Delete(self):
        self.store.delete(self.path)
        return dbus.ObjectPath("/")

    @dbus.service.method(ITEM, in_signature="o", out_signature="(oayays)")
    def GetSecret(self, session):
        return self.value(session)

    @dbus.service.method(ITEM, in_signature="(oayays)", byte_arrays=True)
    def SetSecret(self, secret):
        self.secret = bytes(secret[2])
        self.store.save()


class Collection(PropertyObject):
    def __init__(self, store, path):
        super().__init__(store.bus, path)
        self.store = store

    def props(self, interface):
        if interface != COLLECTION:
            return {}
        return {"Items": dbus.Array([dbus.ObjectPath(p) for p in self.store.items], signature="o"),
                "Label": dbus.String("Login"), "Locked": dbus.Boolean(False),
                "Created": dbus.UInt64(0), "Modified": dbus.UInt64(0)}

    @dbus.service.method(COLLECTION, in_signature="a{sv}(oayays)b", out_signature="oo", byte_arrays=True)
    def CreateItem(self, properties, secret, replace):
        attributes = {str(k): str(v) for k, v in properties.get(ITEM + ".Attributes", {}).items()}
        label = str(properties.get(ITEM + ".Label", ""))
        path = self.store.create(label, attributes, bytes(secret[2]), str(secret[3]), bool(replace))
        return dbus.ObjectPath(path), dbus.ObjectPath("/")

    @dbus.service.method(COLLECTION, in_signature="a{ss}", out_signature="ao")
    def SearchItems(self, attributes):
        return dbus.Array(self.store.search(attributes), signature="o")

    @dbus.service.method(COLLECTION, out_signature="o")
    def Delete(self):
        return dbus.ObjectPath("/")


class Session(dbus.service.Object):
    @dbus.service.method(SESSION)
    def Close(self):
        self.remove_from_connection()


class Service(PropertyObject):
    def __init__(self, store):
        super().__init__(store.bus, BASE)
        self.store = store
        self.sessions = 0
        self.collections = [Collection(store, COLLECTION_PATH), Collection(store, ALIAS_PATH)]

    def props(self, interface):
        if interface != SERVICE:
            return {}
        return {"Collections": dbus.Array([dbus.ObjectPath(COLLECTION_PATH)], signature="o")}

    @dbus.service.method(SERVICE, in_signature="sv", out_signature="vo")
    def OpenSession(self, algorithm, value):
        if algorithm != "plain":
            raise NotSupported("only plain sessions")
        self.sessions += 1
        path = "%s/session/%d" % (BASE, self.sessions)
        Session(self.store.bus, path)
        return dbus.String("", variant_level=1), dbus.ObjectPath(path)

    @dbus.service.method(SERVICE, in_signature="a{sv}s", out_signature="oo")
    def CreateCollection(self, properties, alias):
        return dbus.ObjectPath(COLLECTION_PATH), dbus.ObjectPath("/")

    @dbus.service.method(SERVICE, in_signature="a{ss}", out_signature="aoao")
    def SearchItems(self, attributes):
        return dbus.Array(self.store.search(attributes), signature="o"), dbus.Array([], signature="o")

    @dbus.service.method(SERVICE, in_signature="ao", out_signature="aoo")
    def Unlock(self, objects):
        return dbus.Array(objects, signature="o"), dbus.ObjectPath("/")

    @dbus.service.method(SERVICE, in_signature="ao", out_signature="aoo")
    def Lock(self, objects):
        return dbus.Array([], signature="o"), dbus.ObjectPath("/")

    @dbus.service.method(SERVICE, in_signature="aoo", out_signature="a{o(oayays)}")
    def GetSecrets(self, items, session):
        found = {}
        for path in items:
            item = self.store.items.get(str(path))
            if item:
                found[dbus.ObjectPath(path)] = item.value(session)
        return dbus.Dictionary(found, signature="o(oayays)")

    @dbus.service.method(SERVICE, in_signature="s", out_signature="o")
    def ReadAlias(self, name):
        return dbus.ObjectPath(COLLECTION_PATH if name == "default" else "/")

    @dbus.service.method(SERVICE, in_signature="so")
    def SetAlias(self, name, collection):
        pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--folder", required=True)
    parser.add_argument("--listen", required=True, help="the bus's D-Bus server address")
    parser.add_argument("--silent", action="store_true")
    args = parser.parse_args()
    os.makedirs(args.folder, exist_ok=True)
    # A socket address holds 107 bytes of path.
    if args.listen.startswith("unix:path="):
        path = urllib.parse.unquote_to_bytes(args.listen[len("unix:path="):])
        if len(path) > 107:
            print("error socket path %s is %d bytes, longer than the 107 a socket address holds"
                  % (path.decode(errors="replace"), len(path)), flush=True)
            return 1
    config = os.path.join(args.folder, "bus.conf")
    with open(config, "w") as f:
        f.write("<busconfig><type>session</type><listen>%s</listen>"
                "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n" % escape(args.listen))
    # What the daemon says goes to a file beside its configuration, and into
    # the error line when it does not start.
    log_path = os.path.join(args.folder, "bus.log")
    with open(log_path, "w") as log:
        daemon = subprocess.Popen(["dbus-daemon", "--nofork", "--print-address=1", "--config-file=" + config],
                                  stdout=subprocess.PIPE, stdin=subprocess.DEVNULL, stderr=log, text=True)
    address = daemon.stdout.readline().strip()
    if not address:
        daemon.wait()
        with open(log_path) as log:
            said = " ".join(log.read().split())
        print("error dbus-daemon could not listen on %s (exit status %s): %s"
              % (args.listen, daemon.returncode, said), flush=True)
        return 1
    try:
        DBusGMainLoop(set_as_default=True)
        bus = dbus.bus.BusConnection(address)
        name = dbus.service.BusName("org.freedesktop.secrets", bus)
        store = Store(bus, os.path.join(args.folder, "items.json"))
        service = Service(store)
        if args.silent:
            # Every call to the service is taken and never answered.
            bus.add_message_filter(
                lambda connection, message: dbus.lowlevel.HANDLER_RESULT_HANDLED
                if isinstance(message, dbus.lowlevel.MethodCallMessage)
                else dbus.lowlevel.HANDLER_RESULT_NOT_YET_HANDLED)
        loop = GLib.MainLoop()
        GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP | GLib.IO_ERR,
                          lambda *a: (os.read(sys.stdin.fileno(), 4096) and True) or loop.quit())
        print("address %s" % address, flush=True)
        loop.run()
        del name, service
    finally:
        daemon.terminate()
        daemon.wait()
    return 0


if __name__ == "__main__":
    sys.exit(main())
