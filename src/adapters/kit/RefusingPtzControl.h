// The PTZ base of cameras that offer little: every move, preset, tour, pattern, focus and iris operation of the
// interface answers the brand's "not supported" with nothing sent, and the brand overrides what its camera does
// offer. Of the second set, the absolute, relative and direct moves refuse too; its tours (setTour with a
// string, getTours of a const table) keep the core's warning.
#pragma once

#include "adapters/kit/BasicPtzControl.h"

namespace RPC::HttpRtsp::Kit {

class CRefusingPtzControl : public CPositionlessPtzControl {
public:
    using CPositionlessPtzControl::CPositionlessPtzControl;

    // The kit's own moves, presets, focus and iris, which the bases beneath leave acting.
    bool moveContinuously(const Space&, int) override { return notSupportedHere("moveContinuously"); }
    bool stopMove() override { return notSupportedHere("stopMove"); }
    bool focusManually(float) override { return notSupportedHere("focusManually"); }
    bool adjustIris(float) override { return notSupportedHere("adjustIris"); }
    bool setPreset(int, const char*) override { return notSupportedHere("setPreset"); }
    bool gotoPreset(int) override { return notSupportedHere("gotoPreset"); }
    bool removePreset(int) override { return notSupportedHere("removePreset"); }

    using CPositionlessPtzControl::moveContinuously;
    using CPositionlessPtzControl::setPreset;
};

}  // namespace RPC::HttpRtsp::Kit
