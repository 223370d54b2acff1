#pragma once
// CTypedRunBehaviour<Object, Base>: the behaviour of one object class. The
// behaviour table picks a behaviour by the object's type code; this adapter
// makes the one checked cast from CKZRData to the class the behaviour was
// installed for, and hands the typed object to the behaviour's own steps
// (OnInit, OnFrame, OnCommand, ...). An object whose class is not the one
// its type code promises (a damaged or foreign object) gets only what every
// object of the base gets. Each step's default is the base's.
#include <cstdint>

#include "sim/base_behaviour.h"

template <class Object, class Base = CBaseRunBehaviour>
class CTypedRunBehaviour : public Base {
public:
    void ViewerInit(CKZRData& object) final
    {
        if (Object* typed = dynamic_cast<Object*>(&object))
            OnInit(*typed);
        else
            Base::ViewerInit(object);
    }
    void ViewerRelease(CKZRData& object) final
    {
        if (Object* typed = dynamic_cast<Object*>(&object))
            OnRelease(*typed);
        else
            Base::ViewerRelease(object);
    }
    void ViewerFrame(CKZRData& object, double time) final
    {
        if (Object* typed = dynamic_cast<Object*>(&object))
            OnFrame(*typed, time);
        else
            Base::ViewerFrame(object, time);
    }
    void NotifyActive(CKZRData& object, bool active) final
    {
        if (Object* typed = dynamic_cast<Object*>(&object))
            OnActive(*typed, active);
        else
            Base::NotifyActive(object, active);
    }
    bool ProcessFocusKeys(CKZRData& object) final
    {
        if (Object* typed = dynamic_cast<Object*>(&object))
            return OnFocusKeys(*typed);
        return Base::ProcessFocusKeys(object);
    }
    void GetViewPoint(CKZRData& object, Vec3d& eye, Vec3d& target, Vec3d& up, float& fieldOfView) final
    {
        if (Object* typed = dynamic_cast<Object*>(&object))
            OnViewPoint(*typed, eye, target, up, fieldOfView);
        else
            Base::GetViewPoint(object, eye, target, up, fieldOfView);
    }
    bool UpdateViewControl(CKZRData& object) final
    {
        if (Object* typed = dynamic_cast<Object*>(&object))
            return OnViewControl(*typed);
        return Base::UpdateViewControl(object);
    }
    // The commands every object knows come first, whatever its class.
    bool ExecCommand(CKZRData& object, const ATSRunCommand& command, std::int32_t value) final
    {
        if (CBaseRunBehaviour::ExecBaseCommand(object, command, value))
            return true;
        Object* typed = dynamic_cast<Object*>(&object);
        return typed && OnCommand(*typed, command, value);
    }

protected:
    virtual void OnInit(Object& object) { Base::ViewerInit(object); }
    virtual void OnRelease(Object& object) { Base::ViewerRelease(object); }
    virtual void OnFrame(Object& object, double time) { Base::ViewerFrame(object, time); }
    virtual void OnActive(Object& object, bool active) { Base::NotifyActive(object, active); }
    virtual bool OnFocusKeys(Object& object) { return Base::ProcessFocusKeys(object); }
    virtual void OnViewPoint(Object& object, Vec3d& eye, Vec3d& target, Vec3d& up, float& fieldOfView)
    {
        Base::GetViewPoint(object, eye, target, up, fieldOfView);
    }
    virtual bool OnViewControl(Object& object) { return Base::UpdateViewControl(object); }
    // Only the class's own commands: those every object knows were tried.
    virtual bool OnCommand(Object& object, const ATSRunCommand& command, std::int32_t value) { return false; }
};
