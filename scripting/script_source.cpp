// Script texts as Python compiles and reports them.
#include "scripting/script_source.h"

#include <pybind11/embed.h>

#include <cstdlib>

#include "content/cars/car.h"
#include "layout/objects/base/object/layout_object.h"
#include "platform/encoding/utf.h"
#include "scripting/script.h"
#include "scripting/script_watchdog.h"

namespace py = pybind11;

// Compiles script texts in Python and turns Python's errors into plain text and line numbers. One
// file name ties the steps together: the code is compiled under it, its lines are put in the line
// cache under it, and ErrorLineIn compares traceback frames with it, so the string has to be the
// same in all three. CheckScriptSyntax can bring up an interpreter of its own, with the search
// path from StandardLibraryPath and WidePath; the other functions that call Python need one
// already running.
std::string ScriptFileName(const CScript& script)
{
    // The car is looked at first, so a script with both a car and an object is named after the
    // car.
    if (script.car)
        return "<CAR " + std::to_string(script.car->id) + ">";
    if (script.object)
        return "<" + std::string(script.object->className ? script.object->className : "CKZRData") + " " +
               std::to_string(script.object->GetObjectId()) + ">";
    return "<LAYOUT>";
}

namespace {

// Python's own text of the syntax error in the error indicator, which is
// cleared.
ScriptSyntaxError TakeSyntaxError()
{
    // Constructing error_already_set takes the pending error out of the interpreter, so this must
    // run straight after the call that failed, while the error is still set.
    ScriptSyntaxError error;
    py::error_already_set caught;
    error.formatted = FormatPythonError(caught);
    try {
        // An exception without lineno or msg leaves line at 0 and takes the formatted text as its
        // message.
        py::object value = caught.value();
        if (value && py::hasattr(value, "lineno") && !value.attr("lineno").is_none())
            error.line = value.attr("lineno").cast<int>();
        if (value && py::hasattr(value, "msg") && !value.attr("msg").is_none())
            error.message = py::str(value.attr("msg")).cast<std::string>();
    } catch (const std::exception&) {
        // The formatted text says it all.
    }
    if (error.message.empty())
        error.message = error.formatted;
    return error;
}

} // namespace

py::object CompileScriptText(const std::string& text, const std::string& fileName, ScriptSyntaxError& error)
{
    // Compiled as it is written: no line goes in front of the text, so
    // Python counts the lines as the editor shows them.
    PyObject* code = Py_CompileString(text.c_str(), fileName.c_str(), Py_file_input);
    // Py_CompileString hands over a new reference; stealing it makes the returned object its owner
    // without counting it twice.
    if (code)
        return py::reinterpret_steal<py::object>(code);
    error = TakeSyntaxError();
    return py::object();
}

std::optional<ScriptSyntaxError> CheckScriptSyntax(const std::string& text, const std::string& fileName)
{
    // A text holding a NUL byte never reaches Python whole.
    if (text.find('\0') != std::string::npos) {
        ScriptSyntaxError error;
        error.message = "the text holds a NUL character";
        error.formatted = "ValueError: source code string cannot contain null bytes";
        return error;
    }
    // Remembers who started the interpreter: one that was already running must survive the check,
    // since others still hold objects in it.
    const bool started = !Py_IsInitialized();
    if (started) {
        // Only the parser is needed: no site, no signal handlers, no user
        // folders.
        PyConfig config;
        PyConfig_InitIsolatedConfig(&config);
        config.install_signal_handlers = 0;
        config.site_import = 0;
        config.safe_path = 1;
        // With this flag Python takes the list as it stands and works out no paths itself. The
        // standard library has to be in it, because start-up already imports the encodings
        // package.
        config.module_search_paths_set = 1;
        for (const std::string& entry : StandardLibraryPath())
            PyWideStringList_Append(&config.module_search_paths, WidePath(entry).c_str());
        const PyStatus status = Py_InitializeFromConfig(&config);
        PyConfig_Clear(&config);
        if (PyStatus_Exception(status)) {
            ScriptSyntaxError error;
            error.noPython = true;
            error.message = "Python did not start";
            error.formatted = error.message + (status.err_msg ? std::string(": ") + status.err_msg : std::string());
            return error;
        }
    }
    std::optional<ScriptSyntaxError> result;
    {
        // The inner block lets go of the code object before Py_FinalizeEx; the result holds only
        // C++ strings and can outlive the interpreter.
        ScriptSyntaxError error;
        py::object code = CompileScriptText(text, fileName, error);
        if (!code)
            result = std::move(error);
    }
    if (started)
        Py_FinalizeEx();
    return result;
}

void RegisterScriptSource(const std::string& fileName, const std::string& text)
{
    try {
        py::list lines;
        std::size_t start = 0;
        while (start < text.size()) {
            // Every cached line ends in a line feed. For "x=1\ny" the first pass finds the feed at
            // 3 and takes 0 to 4; the second finds none, takes "y" and adds the feed. An empty
            // text gives an empty list.
            std::size_t end = text.find('\n', start);
            end = end == std::string::npos ? text.size() : end + 1;
            std::string line = text.substr(start, end - start);
            if (line.back() != '\n')
                line.push_back('\n');
            lines.append(py::str(line));
            start = end;
        }
        // An entry without a modification time is never checked against a
        // file.
        py::module_::import("linecache").attr("cache")[py::str(fileName)] = py::make_tuple(text.size(), py::none(),
                                                                                           lines, fileName);
    } catch (py::error_already_set&) {
        // Tracebacks then show no source lines; the line numbers stay.
    }
}

std::string FormatPythonError(py::error_already_set& error)
{
    // Inside a watched call (a nested handler's error) the traceback module
    // runs to its end.
    CScriptWatchdog::QuietScope quiet;
    try {
        // A missing part is passed as None, because a null handle is no valid argument for the
        // call.
        py::object type = error.type() ? error.type() : py::none();
        py::object value = error.value() ? error.value() : py::none();
        py::object trace = error.trace() ? error.trace() : py::none();
        py::list parts = py::module_::import("traceback").attr("format_exception")(type, value, trace);
        std::string text;
        // The parts carry their own line feeds, so they are joined without a separator.
        for (const py::handle part : parts)
            text += part.cast<std::string>();
        while (!text.empty() && text.back() == '\n')
            text.pop_back();
        if (!text.empty())
            return text;
    } catch (const std::exception&) {
    }
    return error.what();
}

int ErrorLineIn(py::error_already_set& error, const std::string& fileName, std::string* frameFile)
{
    if (!error.trace())
        return 0;
    // An interrupt that falls due in here is held back until the scope ends, so it can't cut the
    // lookup short.
    CScriptWatchdog::QuietScope quiet;
    try {
        py::list frames = py::module_::import("traceback").attr("extract_tb")(error.trace());
        int line = 0;
        std::string file;
        for (const py::handle frame : frames) {
            const std::string name = frame.attr("filename").cast<std::string>();
            const int number = frame.attr("lineno").is_none() ? 0 : frame.attr("lineno").cast<int>();
            if (name == fileName || file != fileName) {
                line = number;
                file = name;
            }
        }
        // Written only on success; the returns of 0 for a missing traceback or a failed lookup
        // leave the caller's string untouched.
        if (frameFile)
            *frameFile = file;
        return line;
    } catch (const std::exception&) {
        return 0;
    }
}

std::vector<std::string> StandardLibraryPath()
{
    std::string stdlib = KZR_PYTHON_STDLIB;
    std::string platlib = KZR_PYTHON_STDARCH;
    // An empty PYTHONHOME counts as unset. For "/a:/b" only "/a" is used, for both folders.
    if (const char* home = std::getenv("PYTHONHOME"); home && *home) {
        std::string prefix = home;
        if (const std::size_t colon = prefix.find(':'); colon != std::string::npos)
            prefix.resize(colon); // "prefix:exec_prefix"
        stdlib = prefix + "/lib/python" KZR_PYTHON_VERSION;
        platlib = stdlib;
    }
    std::vector<std::string> path{stdlib};
    path.push_back(platlib + "/lib-dynload");
    return path;
}

std::wstring WidePath(const std::string& utf8)
{
    const std::u16string units = platform::Utf8ToUtf16(utf8);
    std::wstring wide;
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t c = units[i];
        // Joins a surrogate pair into one code point and steps over its second half: D83D DE00
        // gives 0x10000 + 0xF400 + 0x200 = 0x1F600. A surrogate without its partner is passed on
        // unchanged.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
        wide += static_cast<wchar_t>(c);
    }
    return wide;
}
