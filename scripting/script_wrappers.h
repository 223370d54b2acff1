#pragma once
// The program-side objects behind the script classes of the module kzrapi:
// one wrapper per scripted layout object, car and the layout. A wrapper
// holds a plain pointer to its object and the object's own Python dict for
// the run. The run binds them at start (a train split off during the run,
// when it is made) and unbinds them all when it stops, before the trains
// made during the run are deleted: a wrapper answers for its object as long
// as scripts run, and a script that kept one meets a Python error, never a
// freed object.
#include <pybind11/pybind11.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "scripting/script_imgui.h"

class CKZRData;
class CKZRCar;
class CKZRDocument;

// The numbers GetTYPE answers.
enum WrapperTypeCode : std::int32_t {
    kWrapLayout = 0,
    kWrapTrain = 1,
    kWrapCamera = 2,
    kWrapBell = 3,
    kWrapATS = 4,
    kWrapMotionPath = 5,
    kWrapEmitter = 6,
    kWrapPoint = 256,
    kWrapSignal = 257,
    kWrapCrossing = 258,
    kWrapTurntable = 259,
    kWrapVehicle = 260,
    kWrapCar = 512,
    kWrapSystem = 4096,
    kWrapSky = 4097,
    kWrapSprite = 4098
};

// The wrapper type code of a scripted object type (-1 for other types) and
// back (0 for codes no object type has).
std::int32_t WrapperTypeOfObjectType(std::int32_t typeCode);
std::int32_t ObjectTypeOfWrapperType(std::int32_t wrapperType);

class pyKZRData {
public:
    explicit pyKZRData(std::int32_t wrapperType) : m_type(wrapperType) {}
    virtual ~pyKZRData() = default;
    std::int32_t GetTYPE() const { return m_type; }
    // Binds the object and its dict for the run and takes a copy of the
    // object's name as it is now.
    void Bind(CKZRData* object, pybind11::object dict);
    // Lets go of the object and the dict (before the interpreter ends).
    void Unbind()
    {
        m_object = nullptr;
        m_dict = pybind11::object();
    }
    // The object; UnboundWrapperError when the wrapper is unbound.
    CKZRData& Object() const;
    CKZRData* GetObject() const { return m_object; }
    pybind11::object GetDict() const;
    // The object's name (UTF-8) when the wrapper was bound.
    const std::string& GetNAME() const { return m_name; }

private:
    std::int32_t m_type;
    CKZRData* m_object = nullptr;
    std::string m_name;
    pybind11::object m_dict;
};

class pyKZRPoint : public pyKZRData {
public:
    pyKZRPoint() : pyKZRData(kWrapPoint) {}
};
class pyKZRSignal : public pyKZRData {
public:
    pyKZRSignal() : pyKZRData(kWrapSignal) {}
};
class pyKZRTurntable : public pyKZRData {
public:
    pyKZRTurntable() : pyKZRData(kWrapTurntable) {}
};
class pyKZRVehicle : public pyKZRData {
public:
    pyKZRVehicle() : pyKZRData(kWrapVehicle) {}
};
class pyKZRCrossing : public pyKZRData {
public:
    pyKZRCrossing() : pyKZRData(kWrapCrossing) {}
};
class pyKZRATS : public pyKZRData {
public:
    pyKZRATS() : pyKZRData(kWrapATS) {}
};
class pyKZRBell : public pyKZRData {
public:
    pyKZRBell() : pyKZRData(kWrapBell) {}
};
class pyKZRCamera : public pyKZRData {
public:
    pyKZRCamera() : pyKZRData(kWrapCamera) {}
};
class pyKZREmitter : public pyKZRData {
public:
    pyKZREmitter() : pyKZRData(kWrapEmitter) {}
};
class pyKZRMotionPath : public pyKZRData {
public:
    pyKZRMotionPath() : pyKZRData(kWrapMotionPath) {}
};
class pyKZRTrain : public pyKZRData {
public:
    pyKZRTrain() : pyKZRData(kWrapTrain) {}
};

class pyKZRCar {
public:
    void Bind(CKZRCar* car, pybind11::object dict)
    {
        m_car = car;
        m_dict = std::move(dict);
    }
    void Unbind()
    {
        m_car = nullptr;
        m_dict = pybind11::object();
    }
    CKZRCar& Car() const;
    CKZRCar* GetCar() const { return m_car; }
    pybind11::object GetDict() const;

private:
    CKZRCar* m_car = nullptr;
    pybind11::object m_dict;
};

// The services of the run that belong to no one object (clocks, paths,
// the global camera, keys and pads), and the run's sky. Both follow the
// layout wrapper's binding; unbound they raise.
class pyKZRSystem {
public:
    void Bind(CKZRDocument* document) { m_document = document; }
    CKZRDocument& Document() const;

private:
    CKZRDocument* m_document = nullptr;
};
class pyKZRSky {
public:
    void Bind(CKZRDocument* document) { m_document = document; }
    CKZRDocument& Document() const;

private:
    CKZRDocument* m_document = nullptr;
};

class CKZRSprite;

// A sprite made by a script: the quad's corners, texture rectangle, colour
// and transforms it sets before SetSprite hands the quad to the sprite.
class pyKZRSprite {
public:
    enum Flags : std::uint32_t { kFlagSize = 1, kFlagZoom = 2, kFlagRotate = 4, kFlagTranslate = 8 };
    void Bind(CKZRSprite* sprite, CKZRDocument* document, pybind11::object dict)
    {
        m_sprite = sprite;
        m_document = document;
        m_dict = std::move(dict);
    }
    void Unbind()
    {
        m_sprite = nullptr;
        m_document = nullptr;
        m_dict = pybind11::object();
    }
    CKZRSprite& Sprite() const;
    CKZRDocument* GetDocument() const { return m_document; }
    pybind11::object GetDict() const;

    // The quad SetSprite hands over: corners P1..P4 as x, y pairs, then the
    // colour and transform state start over.
    void BuildQuad(float corners[8]) const;
    void ResetAfterDraw()
    {
        colour[0] = colour[1] = colour[2] = colour[3] = 1.0f;
        flags = 0;
    }

    float pos[8] = {};
    float uv[4] = {};
    float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    std::uint32_t flags = 0;
    float size[2] = {};
    float rotate[3] = {}; // degrees, centre x, centre y
    float zoom[2] = {};
    float translate[2] = {};

private:
    CKZRSprite* m_sprite = nullptr;
    CKZRDocument* m_document = nullptr;
    pybind11::object m_dict;
};

// One entry of a train's forward search; all zero when a script makes it.
struct pyKZRTrainSearchList {
    std::int32_t DATATYPE = 0;
    std::int32_t UNITID = 0;
    double DISTANCE = 0.0;
    std::int32_t FRONT = 0;
};

// The layout wrapper, with the system and ImGui wrappers it hands out.
class pyKZRLayout {
public:
    void Bind(CKZRDocument* document, pybind11::object dict)
    {
        m_document = document;
        m_dict = std::move(dict);
        m_system->Bind(document);
        m_sky->Bind(document);
        m_lookups.clear();
    }
    void Unbind()
    {
        m_document = nullptr;
        m_dict = pybind11::object();
        m_system->Bind(nullptr);
        m_sky->Bind(nullptr);
        m_lookups.clear();
        for (const std::shared_ptr<pyKZRSprite>& sprite : m_sprites)
            sprite->Unbind();
        m_sprites.clear();
    }
    CKZRDocument& Document() const;
    CKZRDocument* GetDocument() const { return m_document; }
    pybind11::object GetDict() const;
    const std::shared_ptr<pyKZRSystem>& System() const { return m_system; }
    const std::shared_ptr<pyKZRSky>& Sky() const { return m_sky; }
    const std::shared_ptr<pyIMGUI>& ImGui() const { return m_imgui; }

    // The wrappers of one kind of object in lookup order (the object placed
    // last first), gathered on first use in a run; the names they compare
    // were taken once, when the run bound them.
    struct LookupEntry {
        pyKZRData* wrapper;
        pybind11::object handle;
    };
    std::map<std::int32_t, std::vector<LookupEntry>>& Lookups() { return m_lookups; }
    // The sprites scripts made in this run; unbound with the layout.
    void AddSprite(std::shared_ptr<pyKZRSprite> sprite) { m_sprites.push_back(std::move(sprite)); }

private:
    CKZRDocument* m_document = nullptr;
    std::shared_ptr<pyKZRSystem> m_system = std::make_shared<pyKZRSystem>();
    std::shared_ptr<pyKZRSky> m_sky = std::make_shared<pyKZRSky>();
    std::shared_ptr<pyIMGUI> m_imgui = std::make_shared<pyIMGUI>();
    pybind11::object m_dict;
    std::map<std::int32_t, std::vector<LookupEntry>> m_lookups;
    std::vector<std::shared_ptr<pyKZRSprite>> m_sprites;
};
