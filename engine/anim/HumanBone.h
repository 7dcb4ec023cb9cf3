#pragma once
// The humanoid bone names a rig maps to its own child paths, and the limb goals of inverse
// kinematics.
#include <optional>
#include <string_view>

#include "engine/scene/Archive.h"

namespace engine {

enum class HumanBone {
    Hips,
    Spine,
    Chest,
    Neck,
    Head,
    LeftShoulder,
    LeftUpperArm,
    LeftLowerArm,
    LeftHand,
    RightShoulder,
    RightUpperArm,
    RightLowerArm,
    RightHand,
    LeftUpperLeg,
    LeftLowerLeg,
    LeftFoot,
    LeftToes,
    RightUpperLeg,
    RightLowerLeg,
    RightFoot,
    RightToes,
    Count
};
inline constexpr int kHumanBoneCount = int(HumanBone::Count);

std::string_view toString(HumanBone bone);
std::optional<HumanBone> humanBoneFromName(std::string_view name);

// Limb ends driven by two-bone inverse kinematics.
enum class AvatarIKGoal { LeftFoot, RightFoot, LeftHand, RightHand };
inline constexpr int kIKGoalCount = 4;

} // namespace engine

FIELDOPS_ENUM(engine::HumanBone, {0, "Hips"}, {1, "Spine"}, {2, "Chest"}, {3, "Neck"}, {4, "Head"},
              {5, "LeftShoulder"}, {6, "LeftUpperArm"}, {7, "LeftLowerArm"}, {8, "LeftHand"},
              {9, "RightShoulder"}, {10, "RightUpperArm"}, {11, "RightLowerArm"}, {12, "RightHand"},
              {13, "LeftUpperLeg"}, {14, "LeftLowerLeg"}, {15, "LeftFoot"}, {16, "LeftToes"},
              {17, "RightUpperLeg"}, {18, "RightLowerLeg"}, {19, "RightFoot"}, {20, "RightToes"});
FIELDOPS_ENUM(engine::AvatarIKGoal, {0, "LeftFoot"}, {1, "RightFoot"}, {2, "LeftHand"}, {3, "RightHand"});
