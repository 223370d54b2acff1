#pragma once
// The operations of the script classes of points, signals, turntables,
// level crossings, bells, cameras, ATS points, emitters and motion paths,
// beyond those every scripted object shares. Each binds its rows of the
// binding table (kzrapi_bindings.def) right after the shared ones.
#include <pybind11/pybind11.h>

#include <cstddef>
#include <memory>
#include <string>

#include "scripting/script_wrappers.h"

class CKZRSYSTrain;

template <class W>
using KzrapiClass = pybind11::class_<W, std::shared_ptr<W>>;

// wrap_track.cpp
void BindPointOperations(KzrapiClass<pyKZRPoint>& cls);
void BindSignalOperations(KzrapiClass<pyKZRSignal>& cls);
void BindTurntableOperations(KzrapiClass<pyKZRTurntable>& cls);
void BindCrossingOperations(KzrapiClass<pyKZRCrossing>& cls);
void BindBellOperations(KzrapiClass<pyKZRBell>& cls);

// wrap_system_objects.cpp
void BindCameraOperations(KzrapiClass<pyKZRCamera>& cls);
void BindATSOperations(KzrapiClass<pyKZRATS>& cls);
void BindEmitterOperations(KzrapiClass<pyKZREmitter>& cls);
void BindMotionPathOperations(KzrapiClass<pyKZRMotionPath>& cls);

namespace wrap_detail {

// One line of the script log from a wrapper's method: the object's name as
// the source ("Data" when it has none), its id, and "method : message".
void LogMessage(const pyKZRData& wrapper, const char* method, const char* message);
// The typed object of a wrapper; UnboundWrapperError when the wrapper is
// unbound or its object is not of that type.
template <class T>
T& Typed(const pyKZRData& wrapper)
{
    auto* typed = dynamic_cast<T*>(&wrapper.Object());
    if (!typed)
        throw UnboundWrapperError();
    return *typed;
}
// A train pointer kept by a run-time object, when the train is still an
// object of the document (compared by address, never dereferenced
// otherwise); null when it is gone.
CKZRSYSTrain* LiveTrain(const CKZRData& owner, const CKZRSYSTrain* train);
// The script's wrapper of a train, or None.
pybind11::object TrainWrapper(const CKZRData& owner, const CKZRSYSTrain* train);

} // namespace wrap_detail
