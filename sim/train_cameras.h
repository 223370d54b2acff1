#pragma once
// The camera modes of a running train: the built-in table (cab views at
// either end, views from above, from the side, from outside, from inside
// a car, and the viewer's global camera), modes scripts add, the order and
// enabled flags, the pose of a mode each frame and the keys that step
// through the modes while the train is viewed.
//
// Stepping to the next or previous mode passes over disabled modes, and
// disabling the current mode moves on to the next enabled one, so the view
// never rests on a mode that was switched off.
//
// Index
//   [SECTION] Modes
//   [SECTION] Pose and view
//   [SECTION] Keys
#include <cstdint>
#include <string>

#include "core/math/geometry.h"
#include "layout/objects/trains/train_camera.h"

class CKZRSYSTrain;

// A mode's pose: where its offset controller is based, how it turns.
struct TrainCameraPose {
    Vec3d base;
    Vec3d eye;
    Vec3d target;
    Vec3d attitude;
    double scale = 1.0;
};

class CTrainCameras {
public:
    static constexpr int kMaxModes = 32;
    static constexpr int kBuiltinModes = 19;
    static constexpr std::int32_t kGlobalModeId = -1;
    // Ids of built-in modes stay below this; script modes get ids above.
    static constexpr std::int32_t kFirstUserModeId = 4096;

    // [SECTION] Modes
    // The built-in definitions in table order.
    static const TrainCameraDefinition* BuiltinModes();
    static void BuildCameraModes(CKZRSYSTrain& train);
    static void ClearCameraModes(CKZRSYSTrain& train);
    static CViewTrainCamera* FindCameraMode(const CKZRSYSTrain& train, std::int32_t id);
    // At most 32 ids in list order; the count.
    static int ListupCameraMode(const CKZRSYSTrain& train, std::int32_t* ids);
    // Position id 0 puts the mode second; else after the mode of that id.
    // The new id, or 0 (nothing added) for a full list or an unknown
    // position.
    static std::int32_t CreateUserCameraMode(CKZRSYSTrain& train, std::int32_t positionId,
                                             const TrainCameraDefinition& definition, const std::u16string& name);
    static bool DeleteUserCameraMode(CKZRSYSTrain& train, std::int32_t id);
    static void SetCameraEnable(CKZRSYSTrain& train, std::int32_t id, bool enable);
    static bool GetCameraEnable(const CKZRSYSTrain& train, std::int32_t id);
    static void ResetCameraEnable(CKZRSYSTrain& train);
    static void SetCameraMode(CKZRSYSTrain& train, std::int32_t id);
    static void SetCameraModeTAG(CKZRSYSTrain& train, const char* tag);
    // Null when the current id names no mode.
    static const char* GetCameraModeTAG(const CKZRSYSTrain& train);
    static bool NextCameraMode(CKZRSYSTrain& train);
    static bool PrevCameraMode(CKZRSYSTrain& train);
    static bool LinkCameraMode(CKZRSYSTrain& train, std::int32_t id, bool later);

    // [SECTION] Pose and view
    // The driver's eye in the cab of the front car, or of the last car, as
    // an offset in the car's own frame.
    static void GetCabEye(const CKZRSYSTrain& train, bool rearEnd, Vec3d& offset);
    static TrainCameraPose ComputeCameraPose(const CKZRSYSTrain& train, const TrainCameraDefinition& definition);
    // False when the current mode is missing (nothing written).
    static bool GetViewPoint(CKZRSYSTrain& train, Vec3d& eye, Vec3d& target, Vec3d& up, float& fieldOfView);
    static bool UpdateViewControl(CKZRSYSTrain& train);

    // [SECTION] Keys
    // Left and right arrows (free of Shift, Control and Alt) and pad 0's
    // BACK; true when the mode changed.
    static bool ProcessCameraKeys(CKZRSYSTrain& train);
};
