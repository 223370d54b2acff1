#pragma once
// What the track walk asks a turntable before it enters through a joint: the
// turntable object answers from its bridge's state (turning, current stop).
class CTurntableJoints {
public:
    virtual bool TurntableJointUsable(int joint) const = 0;

protected:
    ~CTurntableJoints() = default;
};
