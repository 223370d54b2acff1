#pragma once
// CCameraRunBehaviour: a ground camera while the viewer runs the layout. It
// stands 50 above its object and looks along its own angles through its
// offset controller (which takes the user's mouse and keys while the view
// is on the camera). The viewer's automatic camera choice gives it the
// nearest passing train its filter lets through; the camera then aims at
// that train's front bogie (or the rear bogie of its last car in tail
// mode), unless it does not pan. The camera nearest to its train may take
// the view and announces a new train with "catch". Its commands switch the
// view to it and set its train filter.
//
// Index
//   [SECTION] The camera's record
//   [SECTION] Object operations
//   [SECTION] Aim
//   [SECTION] Train filter
#include <cstdint>
#include <string_view>

#include "layout/objects/system/sys_camera.h"
#include "sim/camera_run_state.h"
#include "sim/track_run.h"

class CKZRSYSTrain;

class CCameraRunBehaviour : public CTypedRunBehaviour<CKZRSYSCamera, CTrackRunBehaviour> {
public:
    static constexpr std::int32_t kActivate = 0x6000;
    static constexpr std::int32_t kFilterDefault = 0x6010;
    static constexpr std::int32_t kFilterNumber = 0x6011;
    static constexpr std::int32_t kFilterType = 0x6012;
    static constexpr std::int32_t kFilterId = 0x6013;
    static constexpr std::int32_t kFilterNone = 0x6014;

    // [SECTION] The camera's record
    // What the camera keeps in the run of its layout, made when first asked
    // for; null when its layout is not running.
    static CameraRunState* Record(const CKZRSYSCamera& camera);
    // The same, but only when the camera has one (it started in the run).
    static CameraRunState* FindRecord(const CKZRSYSCamera& camera);

    // [SECTION] Object operations
    void OnInit(CKZRSYSCamera& camera) override;
    void OnRelease(CKZRSYSCamera& camera) override;
    void OnFrame(CKZRSYSCamera& camera, double time) override;
    void OnViewPoint(CKZRSYSCamera& camera, Vec3d& eye, Vec3d& target, Vec3d& up, float& fieldOfView) override;
    bool OnViewControl(CKZRSYSCamera& camera) override;
    bool OnCommand(CKZRSYSCamera& camera, const ATSRunCommand& command, std::int32_t value) override;

    // [SECTION] Aim
    // Yaw and pitch of the direction (none for a zero vector): a yaw below
    // 0 or above 360 is corrected once by 360, the pitch kept within ±80.
    static void SetDirection(CKZRSYSCamera& camera, const Vec3d& direction);
    // The traced train's point the camera aims at.
    static Vec3d AimPoint(const CKZRSYSCamera& camera, const CKZRSYSTrain& train);
    // Called for the camera nearest to its traced train: the view switches
    // to it when it is set to, and a train not announced before is sent
    // with "catch".
    static void OnTrainApproach(CKZRSYSCamera& camera, CKZRSYSTrain* traced);

    // [SECTION] Train filter
    static bool PassesTrainFilter(const CKZRSYSCamera& camera, const CKZRSYSTrain& train);
    // At most 23 units (never half a surrogate pair).
    static void SetFilterNumber(CKZRSYSCamera& camera, std::u16string_view text);
    static void SetFilterNumberUtf8(CKZRSYSCamera& camera, std::string_view text);
};
