#pragma once
// The base of every render object that holds GPU objects of a render
// device (buffers, textures, samplers, shaders). The device keeps a list of
// its live resources; before it goes away it has each one delete its GPU
// objects while the context still exists, and forgets it. A resource that
// outlives its device is then an empty shell: it holds no device, its
// drawing calls do nothing and its destructor touches no GPU state. So the
// order in which owners drop devices and resources never matters.
class CXDevice;

class CXDeviceResource {
public:
    // The device this resource belongs to; null before it is created and
    // after its device has gone.
    CXDevice* GetDeviceRef() const { return m_device; }

protected:
    CXDeviceResource() = default;
    // A copy belongs to the same device; its GPU objects are its own.
    CXDeviceResource(const CXDeviceResource& other);
    CXDeviceResource& operator=(const CXDeviceResource&) = delete;
    virtual ~CXDeviceResource();

    // Moves this resource to `device`'s list (null: to none), deleting the
    // GPU objects it holds of another device first.
    void AttachDevice(CXDevice* device);
    // Deletes this resource's GPU objects through its device (the device
    // calls it before it goes away; owners may call it at any time).
    virtual void ReleaseDeviceObjects() = 0;

private:
    friend class CXDevice;
    void DetachDevice();

    CXDevice* m_device = nullptr;
    CXDeviceResource* m_prevResource = nullptr;
    CXDeviceResource* m_nextResource = nullptr;
};
