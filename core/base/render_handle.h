#pragma once
// The render layer's device and textures as the floors below it hold them:
// opaque handles they keep and hand on and never look inside. Only code that
// knows the render layer's classes makes them from a device or a texture and
// turns them back (a static_cast from the handle). Null is "no device" or
// "no texture".
using RenderDeviceHandle = void*;
using RenderTextureHandle = void*;
