#pragma once
// Which of a frame's submissions can reach each pass of the deferred
// renderer. The G-buffer needs only what lies in the camera's view. A sun
// shadow cascade needs only what lies in its box and can darken a surface
// the camera sees: something whose shadow falls outside the view, or on a
// part of the world the cascade does not hold, changes no pixel. Bounds are
// world-space boxes; every test is conservative (a box that might reach a
// pass is kept), so culling never changes the picture.
//
// A frame: SetView with the camera, InView for each submission (what is seen
// is where shadows may fall), then SetCascade and InCascade for each
// cascade. Without a camera (before the first SetView, or after
// ClearView) a cascade keeps everything in its own box.
#include <cstdint>

#include "core/math/geometry.h"

struct CullBox {
    Vec3f lo, hi;
};

class CXDeferredCull {
public:
    static constexpr int kCascades = 2;

    // The frame's camera; forgets the surfaces seen under the last one.
    void SetView(const Matrix4f& view, const Matrix4f& projection);
    void ClearView();
    bool HasView() const { return m_hasView; }
    // True when some of the box lies in the camera's view; the box then
    // holds surfaces that shadows can fall on.
    bool InView(const CullBox& box);
    // A cascade's view and (orthographic) projection and its shadow map's
    // width in texels.
    void SetCascade(int i, const Matrix4f& view, const Matrix4f& projection, int mapSize);
    // True when the box can cast a shadow cascade i holds onto a surface the
    // camera sees (any shadow in the cascade's box without a camera).
    bool InCascade(int i, const CullBox& box);

private:
    static constexpr int kMaxOutline = 32;
    struct Plane {
        float a = 0, b = 0, c = 0, d = 0;
    };
    // A box in a cascade's view space (x, y across the sun, z towards it).
    struct LightBox {
        float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
        bool empty = true;
    };
    struct Cascade {
        bool set = false;
        Matrix4f view;
        LightBox box;       // what its map holds
        float margin = 0;   // two map texels: the shadow lookup filters 3 x 3 texels
        LightBox receivers; // the seen surfaces inside it
        // Their outline seen from the sun (convex, counter-clockwise): each
        // edge's outward normal and how far along it the outline reaches.
        int edgeCount = 0;
        float edgeNormal[kMaxOutline][2] = {};
        float edgeReach[kMaxOutline] = {};
        std::uint32_t seen = 0; // m_seenVersion the receivers were made for
    };

    void UpdateReceivers(Cascade& cascade);

    bool m_hasView = false;
    Plane m_planes[6];
    Vec3f m_corners[8]; // of the view, world space
    bool m_anySeen = false;
    CullBox m_seen; // bounds of every box InView kept
    std::uint32_t m_seenVersion = 1;
    Cascade m_cascades[kCascades];
};
