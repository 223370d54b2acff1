// The layout class of kzrapi: status values, land and ground slots, the
// train list, crossing groups, the ticker, lists and lookups of the run's
// objects, the active and viewed object, sprites and resources.
//
// Lookups walk each kind the way the run lists it: the object placed last
// first (a train split off during the run before all of them), so of two
// objects with the same name the one placed later is found.
#include <pybind11/pybind11.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "content/cars/car.h"
#include "core/app/app_base.h"
#include "core/base/text.h"
#include "core/image/picture.h"
#include "core/math/virtual_data.h"
#include "layout/document/core/document.h"
#include "layout/document/land/land.h"
#include "layout/objects/base/models/layout_resources.h"
#include "layout/objects/base/object/layout_object.h"
#include "layout/objects/structures/structure_crossing.h"
#include "layout/objects/system/sys_camera.h"
#include "layout/objects/track/rail_point.h"
#include "layout/objects/track/rail_turntable.h"
#include "layout/objects/trains/train.h"
#include "layout/objects/trains/train_car.h"
#include "platform/encoding/utf.h"
#include "render/render_device.h"
#include "scripting/script_runtime.h"
#include "scripting/wrap_bindings.h"
#include "sim/layout_executor.h"
#include "sim/run_install.h"
#include "sim/sim_run.h"
#include "sim/sim_view_runtime.h"
#include "viewer/script_sprite.h"
#include "viewer/view_terrain.h"
#include "viewer/viewer_world.h"

namespace py = pybind11;

// The limit counts UTF-16 units, not UTF-8 bytes, so the text is converted before it is cut: a
// kana of three bytes counts as one unit, a character outside the Basic Multilingual Plane as two.
// The cut position comes from Utf16CutLength, not straight from the limit.
std::u16string ScriptTextUnits(const std::string& utf8, std::size_t units)
{
    std::u16string text = platform::Utf8ToUtf16(utf8);
    text.resize(Utf16CutLength(text, units));
    return text;
}

namespace {

// Group tags take part up to 255 units, ticker texts up to 511.
constexpr std::size_t kGroupTagUnits = 255;
// Applied in DispTickerMSG after the conversion, so it limits UTF-16 units and not the bytes the
// script passed.
constexpr std::size_t kTickerUnits = 511;

// For code that cannot go on without a running layout. It raises where ScriptRunWorld returns
// null, so callers use the reference without a test.
CScriptRuntime& Runtime()
{
    CScriptRuntime* runtime = CScriptRuntime::Running();
    if (!runtime)
        throw std::runtime_error("no layout is running");
    return *runtime;
}

// Only writes the line and returns; the script runs on. The caller itself has to leave the
// operation or return its failure value.
void LogError(const char* method, const char* reason)
{
    LogScriptMethod("KZRLayout", 0, method, reason);
}

// The run's trains that are live (cars and placed), in list order: the
// train placed last first, trains split off during the run before them.
std::vector<CKZRSYSTrain*> TrainList()
{
    // Built anew on each call and not cached like the other kinds, because trains can split, lose
    // their cars or stop being placed during the run. The pointers do not own the trains, so use
    // them within the call and do not store them.
    std::vector<CKZRSYSTrain*> trains;
    if (CViewerWorld* world = ScriptRunWorld())
        for (CKZRSYSTrain* train : world->Trains())
            if (train && !train->cars.empty() && train->placed)
                trains.push_back(train);
    // Without a viewer world the list is empty, so the List methods add nothing and the train
    // lookups end in their "no obj" error.
    return trains;
}

// Null for an empty pointer and for a car that is not a CKZRCar, so callers test before they use
// it. The result does not own the car; the train's shared pointer does.
CKZRCar* AsCar(const std::shared_ptr<CTrainCar>& car)
{
    return dynamic_cast<CKZRCar*>(car.get());
}

// The wrappers of one kind, in lookup order, gathered once per run.
const std::vector<pyKZRLayout::LookupEntry>& KindList(pyKZRLayout& layout, std::int32_t typeCode)
{
    // The lists are kept in the layout wrapper, one per type code. After the first lookup of a
    // kind, later ones reuse its list, so an object that joins the document afterwards is not in
    // it.
    auto& lookups = layout.Lookups();
    auto found = lookups.find(typeCode);
    if (found != lookups.end())
        return found->second;
    // Indexing creates the entry, so a kind with no objects is remembered as an empty list and the
    // document is not walked again for it.
    std::vector<pyKZRLayout::LookupEntry>& entries = lookups[typeCode];
    CScriptRuntime& runtime = Runtime();
    // The document's list is walked forwards here, so the matches are collected first and turned
    // round in the loop below.
    std::vector<CKZRData*> objects;
    for (CKZRData* o = layout.Document().GetObjectList()->GetFirst(); o; o = static_cast<CKZRData*>(o->GetNext()))
        if (o->typeCode == typeCode)
            objects.push_back(o);
    // Reversing gives the lookup order: objects listed as A, B, C become C, B, A, and of two with
    // the same name the later one is met first. An object without a data wrapper is left out.
    for (auto it = objects.rbegin(); it != objects.rend(); ++it)
        if (pyKZRData* wrapper = runtime.DataWrapperOf(*it))
            entries.push_back({wrapper, runtime.WrapperOf(*it)});
    return entries;
}

// The wrapper of the first train with that id or name; throws the lookup's
// error text when none.
template <class Match>
py::object FindTrain(const char* error, Match match)
{
    // Walks the live trains afresh each time and stops at the first match, so with equal names or
    // ids the order of TrainList decides.
    CScriptRuntime& runtime = Runtime();
    for (CKZRSYSTrain* train : TrainList()) {
        pyKZRData* wrapper = runtime.DataWrapperOf(train);
        // The test of GetObject() must stay before match: the id matcher dereferences the object
        // without a test of its own.
        if (wrapper && wrapper->GetObject() && match(*wrapper))
            return runtime.WrapperOf(train);
    }
    // Throws the C string itself, not a std::exception, so only a handler for const char* (or a
    // catch-all) receives it. The same holds for the other lookups that throw an error text.
    throw error;
}

// Works like FindTrain, but over the cached list of KindList. Entries are not removed from that
// list here, so one whose wrapper has no object any more is skipped before the matcher can
// dereference it.
template <class Match>
py::object FindOfKind(pyKZRLayout& layout, std::int32_t typeCode, const char* error, Match match)
{
    for (const pyKZRLayout::LookupEntry& entry : KindList(layout, typeCode))
        if (entry.wrapper->GetObject() && match(*entry.wrapper))
            return entry.handle;
    throw error;
}

// Adds to the list the script passed and does not clear it, so a second call with the same list
// adds the objects again. Entries without an object are left out.
void AppendKind(pyKZRLayout& layout, std::int32_t typeCode, py::list& list)
{
    for (const pyKZRLayout::LookupEntry& entry : KindList(layout, typeCode))
        if (entry.wrapper->GetObject())
            list.append(entry.handle);
}

// A row for one table-driven method. Rows of kListKinds fill list and leave get and error null;
// rows of kGetKinds do the reverse. Each loop in BindLayoutObjects reads only the fields its own
// table fills.
struct KindLookup {
    const char* list;
    const char* get;
    // Kept by pointer in the bound lambdas and thrown as it is, so it has to be a string that
    // lives as long as the module, such as a literal.
    const char* error;
    // Compared with CKZRData::typeCode and used as the key of the cached list, so the List and Get
    // methods of a kind share one list.
    std::int32_t typeCode;
};

// The kinds other than trains, in the order of their List and Get methods.
constexpr KindLookup kListKinds[] = {
    {"ListATS", nullptr, nullptr, kTypeSysATS},
    {"ListMotionPath", nullptr, nullptr, kTypeSysMotionPath},
    {"ListBell", nullptr, nullptr, kTypeSysBell},
    {"ListEmitter", nullptr, nullptr, kTypeSysEmitter},
    {"ListCamera", nullptr, nullptr, kTypeSysCamera},
    {"ListCrossing", nullptr, nullptr, kTypeStructureCrossing},
    {"ListSignal", nullptr, nullptr, kTypeRailSignal},
    {"ListPoint", nullptr, nullptr, kTypeRailPoint},
    {"ListTurntable", nullptr, nullptr, kTypeRailTurntable},
    {"ListVehicle", nullptr, nullptr, kTypeStructureCar},
};
// A table of its own because the order differs: bells come third in kListKinds but after the
// cameras here.
constexpr KindLookup kGetKinds[] = {
    {nullptr, "GetATS", "ERROR : GetATS : no obj", kTypeSysATS},
    {nullptr, "GetMotionPath", "ERROR : GetMotionPath : no obj", kTypeSysMotionPath},
    {nullptr, "GetEmitter", "ERROR : GetEmitter : no obj", kTypeSysEmitter},
    {nullptr, "GetCamera", "ERROR : GetCamera : no obj", kTypeSysCamera},
    {nullptr, "GetBell", "ERROR : GetBell : no obj", kTypeSysBell},
    {nullptr, "GetCrossing", "ERROR : GetCrossing : no obj", kTypeStructureCrossing},
    {nullptr, "GetSignal", "ERROR : GetSignal : no obj", kTypeRailSignal},
    {nullptr, "GetPoint", "ERROR : GetPoint : no obj", kTypeRailPoint},
    {nullptr, "GetTurntable", "ERROR : GetTurntable : no obj", kTypeRailTurntable},
    {nullptr, "GetVehicle", "ERROR : GetVehicle : no obj", kTypeStructureCar},
};

// "type" and "object" of the active or viewed object; "global" and 0 for
// none and for kinds scripts cannot hold that way.
py::dict FocusDict(CKZRData* object)
{
    // The answer for "nothing" is filled in first, so each early return below still gives a dict
    // with both keys.
    py::dict dict;
    dict["type"] = "global";
    dict["object"] = 0;
    if (!object)
        return dict;
    const char* type = nullptr;
    // These four kinds are the ones FocusTarget can return; a new kind has to be added in both
    // places for scripts to set it and read it back.
    switch (object->typeCode) {
    case kTypeSysTrain:
        type = "train";
        break;
    case kTypeSysCamera:
        type = "camera";
        break;
    case kTypeRailPoint:
        type = "point";
        break;
    case kTypeRailTurntable:
        type = "turntable";
        break;
    default:
        return dict;
    }
    // Both keys change only once a wrapper is there. Writing the type earlier could give "train"
    // together with the object 0.
    py::object wrapper = Runtime().WrapperOf(object);
    if (!wrapper)
        return dict;
    dict["type"] = type;
    dict["object"] = wrapper;
    return dict;
}

// The object SetActive and SetView take: running trains first, then points,
// cameras and turntables by id.
CKZRData* FocusTarget(CViewerWorld& world, std::int32_t id)
{
    // If a train and a camera carry the same id, the train is taken and the camera cannot be
    // reached by this id. An id found nowhere ends as the null of the last search, which SetActive
    // and SetView ignore.
    if (CKZRSYSTrain* train = world.FindTrain(id))
        return train;
    if (CKZRData* point = world.FindPoint(id))
        return point;
    if (CKZRData* camera = world.FindCamera(id))
        return camera;
    return world.FindTurntable(id);
}

// Shows a layout resource as the ground texture of the slot for the rest
// of the run (the layout's own comes back with ResetGroundImage and at the
// next run); a slot out of range or a resource with no picture fails.
template <class Resource>
bool LoadGround(pyKZRLayout& w, std::int32_t slot, const Resource& resource)
{
    // The document itself is not needed here. The call comes first so that an exception from it
    // leaves the ground as it was.
    w.Document();
    CViewerWorld* world = ScriptRunWorld();
    CViewTerrain* terrain = world ? world->Terrain() : nullptr;
    bool loaded = false;
    // The branch is chosen at compile time because the id version has no c_str(); with a plain if,
    // the template would not compile for an integer.
    if constexpr (std::is_same_v<Resource, std::string>)
        loaded = terrain && terrain->SetTextureByName(slot, resource.c_str());
    else
        loaded = terrain && terrain->SetTexture(slot, resource);
    // A missing world or terrain ends here too, so the script sees the same "error res" and false
    // as for a bad slot or resource.
    if (!loaded)
        LogError("LoadGroundImage", "error res");
    return loaded;
}

// Without a world or terrain this does nothing and logs nothing, unlike LoadGround.
void ResetGround(pyKZRLayout& w, std::int32_t slot)
{
    w.Document();
    CViewerWorld* world = ScriptRunWorld();
    if (CViewTerrain* terrain = world ? world->Terrain() : nullptr)
        terrain->ResetTexture(slot);
}

// Both overloads of CrossingGroupCTRL end here with a UTF-16 tag. An empty tag is dropped without
// a log line, while ListCrossingGroup reports it; the command goes to the world unchecked.
void CrossingGroup(pyKZRLayout& w, const std::u16string& tag, std::int32_t command)
{
    w.Document();
    if (tag.empty())
        return;
    if (CViewerWorld* world = ScriptRunWorld())
        world->CrossingGroupCTRL(tag, command);
}

// Both overloads end here. The crossings come from the same cached list as ListCrossing and are
// added in that order; the whole tag has to be equal, a common beginning is not enough.
void ListCrossingGroup(pyKZRLayout& w, const std::u16string& tag, py::list& list)
{
    w.Document();
    if (tag.empty()) {
        LogError("ListCrossingGroup", "no tag");
        return;
    }
    for (const pyKZRLayout::LookupEntry& entry : KindList(w, kTypeStructureCrossing)) {
        // The cast gives null both for an entry whose object is gone and for an object of another
        // class, so the one test below covers both.
        auto* crossing = dynamic_cast<CKZRStructureCrossingQJ*>(entry.wrapper->GetObject());
        if (crossing && crossing->GetGroupTag() == tag)
            list.append(entry.handle);
    }
}

} // namespace

// Returns null, and does not throw, when no script runtime is running, when its document has no
// world, or when that world is not a CViewerWorld. Callers have to test the result.
CViewerWorld* ScriptRunWorld()
{
    CScriptRuntime* runtime = CScriptRuntime::Running();
    // The scripts' calls read and set the viewer's side of the world too
    // (post effects, the panel): a world the viewer does not run has none.
    return runtime ? dynamic_cast<CViewerWorld*>(RunWorldOf(runtime->GetDocument())) : nullptr;
}

// Null whenever ScriptRunWorld is null. Fetch it for each call and do not keep it, since the world
// behind it belongs to the current run.
CViewCameraControl* ScriptRunCameraControl()
{
    CViewerWorld* world = ScriptRunWorld();
    return world ? &world->CameraControl() : nullptr;
}

// Searches only live trains: one without cars or not placed gives null even if its id matches. The
// sprite class uses it to reach a train's resources.
CKZRSYSTrain* FindRunTrain(std::int32_t id)
{
    for (CKZRSYSTrain* train : TrainList())
        if (train->GetObjectId() == id)
            return train;
    return nullptr;
}

// The getters compare the stored type strictly and convert nothing: a value held as kTypeInt64
// read with GetStatusDataFloat gives 0.0. A missing key gives the same default, so a script cannot
// tell it from a stored zero. The setters return false when the document gives them no value to
// fill.
void BindLayoutStatus(LayoutBinder& b)
{
    b.Def("ExistScript", [](pyKZRLayout& w) { return w.Document().GetLayoutScript() != nullptr; })
        .Def("GetStatusDataInt",
             [](pyKZRLayout& w, const std::string& key) -> std::int64_t {
                 const CVirtualData* value = w.Document().FindStatusData(key);
                 return value && value->GetType() == CVirtualData::kTypeInt64 ? value->GetInt64() : 0;
             })
        .Def("SetStatusDataInt",
             [](pyKZRLayout& w, const std::string& key, std::int64_t number) {
                 CVirtualData* value = w.Document().SetStatusData(key);
                 if (value)
                     value->SetInt64(number);
                 return value != nullptr;
             })
        .Def("GetStatusDataFloat",
             [](pyKZRLayout& w, const std::string& key) {
                 const CVirtualData* value = w.Document().FindStatusData(key);
                 return value && value->GetType() == CVirtualData::kTypeFloat ? value->GetDouble() : 0.0;
             })
        .Def("SetStatusDataFloat",
             [](pyKZRLayout& w, const std::string& key, double number) {
                 CVirtualData* value = w.Document().SetStatusData(key);
                 if (value)
                     value->SetFloat(number);
                 return value != nullptr;
             })
        .Def("GetStatusDataString",
             [](pyKZRLayout& w, const std::string& key) {
                 const CVirtualData* value = w.Document().FindStatusData(key);
                 // A missing key, a value of another type and a stored empty text all read as an
                 // empty string.
                 return value && value->GetType() == CVirtualData::kTypeText ? value->GetTextSlot() : std::string();
             })
        .Def("SetStatusDataString", [](pyKZRLayout& w, const std::string& key, const std::string& text) {
            CVirtualData* value = w.Document().SetStatusData(key);
            if (value)
                value->SetText(text);
            return value != nullptr;
        });
}

// Where a name is bound twice, pybind11 picks the overload by the argument type:
// LoadGroundImage(0, 3) looks for the id 3, LoadGroundImage(0, "3") for a resource named 3.
void BindLayoutWorld(LayoutBinder& b)
{
    b.Def("GetDX", [](pyKZRLayout& w) { return static_cast<double>(w.Document().GetWidth()); })
        .Def("GetDZ", [](pyKZRLayout& w) { return static_cast<double>(w.Document().GetDepth()); })
        .Def("LoadGroundImage",
             [](pyKZRLayout& w, std::int32_t slot, std::int32_t id) { return LoadGround(w, slot, id); })
        .Def("LoadGroundImage",
             [](pyKZRLayout& w, std::int32_t slot, const std::string& name) { return LoadGround(w, slot, name); })
        .Def("ResetGroundImage", [](pyKZRLayout& w, std::int32_t slot) { ResetGround(w, slot); })
        .Def("GetLandHeight",
             [](pyKZRLayout& w, double x, double z) { return static_cast<double>(w.Document().GetLandHeight(x, z)); })
        .Def("GetTrainList",
             [](pyKZRLayout& w) {
                 w.Document();
                 // Returns a new list on each call, whereas ListTrain adds the same trains to a
                 // list the script passes in.
                 py::list list;
                 CScriptRuntime& runtime = Runtime();
                 for (CKZRSYSTrain* train : TrainList())
                     if (py::object wrapper = runtime.WrapperOf(train))
                         list.append(wrapper);
                 return list;
             })
        .Def("CrossingGroupCTRL",
             [](pyKZRLayout& w, std::int32_t group, std::int32_t command) {
                 // A number stands for its decimal text, so group 12 and the tag "12" are the same
                 // group. No cut is needed: an int32 has at most 11 characters.
                 CrossingGroup(w, platform::Utf8ToUtf16(std::to_string(group)), command);
             })
        .Def("CrossingGroupCTRL",
             [](pyKZRLayout& w, const std::string& tag, std::int32_t command) {
                 CrossingGroup(w, ScriptTextUnits(tag, kGroupTagUnits), command);
             })
        .Def("ListCrossingGroup",
             [](pyKZRLayout& w, std::int32_t group, py::list list) {
                 // The py::list parameter refers to the script's own list object, so what is
                 // appended here is visible to the caller without a return value.
                 ListCrossingGroup(w, platform::Utf8ToUtf16(std::to_string(group)), list);
             })
        .Def("ListCrossingGroup",
             [](pyKZRLayout& w, const std::string& tag, py::list list) {
                 ListCrossingGroup(w, ScriptTextUnits(tag, kGroupTagUnits), list);
             })
        .Def("DispTickerMSG",
             [](pyKZRLayout& w, const std::string& text) {
                 w.Document();
                 // An empty text is refused and leaves the ticker as it is; ClearTickerMSG is the
                 // call that clears it.
                 if (text.empty()) {
                     LogError("DispTickerMSG", "no tag");
                     return;
                 }
                 // The message goes out with the runtime's current time, so this needs a running
                 // layout: Runtime() throws without one.
                 SimLayoutExecutor().Services().ShowTickerMessage(ScriptTextUnits(text, kTickerUnits), Runtime().Now());
             })
        .Def("ClearTickerMSG", [](pyKZRLayout& w) {
            w.Document();
            SimLayoutExecutor().Services().ClearTicker();
        });
}

void BindLayoutObjects(LayoutBinder& b)
{
    // Cars come train by train in the order of TrainList, and within a train in the order of its
    // cars. Cars that are not CKZRCar objects or have no wrapper are left out.
    b.Def("ListCar", [](pyKZRLayout& w, py::list list) {
         w.Document();
         CScriptRuntime& runtime = Runtime();
         for (CKZRSYSTrain* train : TrainList())
             for (const std::shared_ptr<CTrainCar>& car : train->cars)
                 if (CKZRCar* scripted = AsCar(car))
                     if (py::object wrapper = runtime.WrapperOf(scripted))
                         list.append(wrapper);
     }).Def("ListTrain", [](pyKZRLayout& w, py::list list) {
        w.Document();
        CScriptRuntime& runtime = Runtime();
        for (CKZRSYSTrain* train : TrainList())
            if (py::object wrapper = runtime.WrapperOf(train))
                list.append(wrapper);
    });
    // Registers one method per row. The lambdas copy the type code because they are called long
    // after this loop has ended.
    for (const KindLookup& kind : kListKinds) {
        const std::int32_t type = kind.typeCode;
        b.Def(kind.list, [type](pyKZRLayout& w, py::list list) { AppendKind(w, type, list); });
    }
    b.Def("GetActive",
          [](pyKZRLayout& w) {
              w.Document();
              // Without a camera control FocusDict gets null, so the script receives "global" and
              // 0 and no error.
              CViewCameraControl* control = ScriptRunCameraControl();
              return FocusDict(control ? control->GetActiveObject() : nullptr);
          })
        .Def("GetView",
             [](pyKZRLayout& w) {
                 w.Document();
                 CViewCameraControl* control = ScriptRunCameraControl();
                 // The global flag is tested first, so a view object the control may still hold is
                 // not reported while the global camera is on.
                 return FocusDict(control && !control->IsViewGlobal() ? control->GetViewObject() : nullptr);
             })
        .Def("SetActive",
             [](pyKZRLayout& w, std::int32_t id) {
                 w.Document();
                 CViewerWorld* world = ScriptRunWorld();
                 // An id of 0 is ignored here, as is an id that FocusTarget cannot find. This
                 // method therefore cannot clear the active object.
                 if (!world || id == 0)
                     return;
                 if (CKZRData* object = FocusTarget(*world, id))
                     world->CameraControl().SetActive(object);
             })
        .Def("SetView",
             [](pyKZRLayout& w, std::int32_t id) {
                 w.Document();
                 CViewerWorld* world = ScriptRunWorld();
                 if (!world)
                     return;
                 // 0 only switches to the global camera: no view-off event,
                 // no history entry.
                 if (id == 0) {
                     world->CameraControl().SetViewGlobal(true);
                     return;
                 }
                 // An unknown id leaves the view as it is and logs nothing.
                 if (CKZRData* object = FocusTarget(*world, id))
                     world->CameraControl().SetView(object, true);
             })
        .Def("SetViewGlobal",
             [](pyKZRLayout& w, bool on) {
                 w.Document();
                 CViewCameraControl* control = ScriptRunCameraControl();
                 if (!control)
                     return;
                 // Switching on goes through SetView with no object, not through the plain flag
                 // that SetView(0) sets, so the two calls are not interchangeable. Switching off
                 // changes the flag only and picks no object.
                 if (on)
                     control->SetView(nullptr, true);
                 else
                     control->SetViewGlobal(false);
             })
        .Def("IsViewGlobal", [](pyKZRLayout& w) {
            w.Document();
            CViewCameraControl* control = ScriptRunCameraControl();
            return control && control->IsViewGlobal();
        });

    // Cars are found by id only, with no overload for names. The search covers the same cars as
    // ListCar, in the same order.
    b.Def("GetCar", [](pyKZRLayout& w, std::int32_t id) {
        w.Document();
        CScriptRuntime& runtime = Runtime();
        for (CKZRSYSTrain* train : TrainList())
            for (const std::shared_ptr<CTrainCar>& car : train->cars)
                if (CKZRCar* scripted = AsCar(car); scripted && scripted->id == id)
                    if (py::object wrapper = runtime.WrapperOf(scripted))
                        return wrapper;
        // Also reached when a car has the id but no wrapper: the loops then go on to the next car.
        throw "ERROR : GetCar : no obj";
    });
    b.Def("GetTrain", [](pyKZRLayout& w, std::int32_t id) {
         w.Document();
         return FindTrain("ERROR : GetTrain : no obj",
                          [id](const pyKZRData& t) { return t.GetObject()->GetObjectId() == id; });
     }).Def("GetTrain", [](pyKZRLayout& w, const std::string& name) {
        w.Document();
        // The matcher may hold the name by reference because FindTrain is done with it before this
        // lambda returns.
        return FindTrain("ERROR : GetTrain : no obj", [&name](const pyKZRData& t) { return t.GetNAME() == name; });
    });
    // Binds two overloads per row, by id and by name, under one method name; both throw the row's
    // error text when nothing matches.
    for (const KindLookup& kind : kGetKinds) {
        const std::int32_t type = kind.typeCode;
        const char* error = kind.error;
        b.Def(kind.get, [type, error](pyKZRLayout& w, std::int32_t id) {
             return FindOfKind(w, type, error, [id](const pyKZRData& o) { return o.GetObject()->GetObjectId() == id; });
         }).Def(kind.get, [type, error](pyKZRLayout& w, const std::string& name) {
            return FindOfKind(w, type, error, [&name](const pyKZRData& o) { return o.GetNAME() == name; });
        });
    }
    b.Def("SYSTEM",
          [](pyKZRLayout& w) {
              w.Document();
              return w.System();
          })
        .Def("SKY",
             [](pyKZRLayout& w) {
                 w.Document();
                 return w.Sky();
             })
        .Def("CreateSprite",
             [](pyKZRLayout& w) {
                 CKZRDocument& document = w.Document();
                 CAppBase* app = CAppBase::Get();
                 CXDevice* device = app ? GetRenderDevice(*app) : nullptr;
                 // A missing application, a missing device and a failed creation all end as a null
                 // sprite, so one test below covers the three.
                 CKZRSprite* sprite = device ? CKZRSprite::Create(document.SpriteListHead(), device) : nullptr;
                 if (!sprite)
                     throw "ERROR : CreateSprite : no obj";
                 auto wrapper = std::make_shared<pyKZRSprite>();
                 // Has to happen before the wrapper is handed out, since an unbound sprite wrapper
                 // throws from Sprite(). Each sprite starts with an empty dict of its own.
                 wrapper->Bind(sprite, &document, py::dict());
                 w.AddSprite(wrapper);
                 return wrapper;
             })
        .Def("GetResourceType",
             [](pyKZRLayout& w, std::int32_t id) {
                 const COptionResource* resource = w.Document().LayoutResources().FindById(id);
                 // The answer for an unknown resource is -1; no error is logged or raised.
                 return resource ? resource->kind : -1;
             })
        .Def("GetResourceType", [](pyKZRLayout& w, const std::string& name) {
            const COptionResource* resource = w.Document().LayoutResources().FindByName(platform::Utf8ToUtf16(name));
            return resource ? resource->kind : -1;
        });
}
