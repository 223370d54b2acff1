#include "render/device_resource.h"

#include "render/device.h"

CXDeviceResource::CXDeviceResource(const CXDeviceResource& other)
{
    AttachDevice(other.m_device);
}

CXDeviceResource::~CXDeviceResource()
{
    DetachDevice();
}

void CXDeviceResource::AttachDevice(CXDevice* device)
{
    if (device == m_device)
        return;
    // GPU objects belong to the device that made them: a resource moving to
    // another device deletes its old ones there first.
    if (m_device)
        ReleaseDeviceObjects();
    DetachDevice();
    if (!device)
        return;
    m_device = device;
    m_nextResource = device->m_resources;
    if (m_nextResource)
        m_nextResource->m_prevResource = this;
    device->m_resources = this;
}

void CXDeviceResource::DetachDevice()
{
    if (!m_device)
        return;
    if (m_prevResource)
        m_prevResource->m_nextResource = m_nextResource;
    else
        m_device->m_resources = m_nextResource;
    if (m_nextResource)
        m_nextResource->m_prevResource = m_prevResource;
    m_device = nullptr;
    m_prevResource = m_nextResource = nullptr;
}
