// Pan, tilt and zoom of one device channel: moves, focus and iris, presets, tours and patterns.
#pragma once

#include <string>

#include <json/json.h>

#include "xenolink/Component.h"
#include "xenolink/Function.h"

namespace Quelto::Comm {

// Every operation that a device does not offer sets the thread's last error to kErrorNotSupported and answers
// false. Some PTZ classes answer false for an operation without setting the last error; the host reads false
// as "not done" either way. Positions and speeds are normalised: pan and tilt from -1 to 1, zoom from -1 to 1
// for a speed and from 0 to 1 for a position. The client owns the object (destroy does nothing), and one object
// may serve every channel of a device.
class XL_PLATFORM_API IPtz : public Component::IUnknown {
public:
    // A position, offset or speed.
    struct XL_PLATFORM_API Space {
        float pan = 0;
        float tilt = 0;
        float zoom = 0;

        Space() = default;
        Space(float pan, float tilt, float zoom) : pan(pan), tilt(tilt), zoom(zoom) {}
    };

    // Told the device's PTZ status as it changes.
    using StatusProc = Bascor::TFunction2<void, int, const Json::Value&>;

    // Hands out PTZ objects. A factory registers under iid() for a protocol's or brand's class ID.
    class XL_PLATFORM_API IFactory : public Component::IFactoryUnknown {
    public:
        // Registers this factory under "Ptz" for `classID`; the destructor unregisters it. A null or empty
        // class ID registers nothing.
        explicit IFactory(const char* classID);
        ~IFactory() override;

        // The name it registers under.
        static const char* iid() { return IPtz::iid(); }
        // The class ID it answers for, as given to the constructor.
        const char* getClassID() final;

        // Writes 1 to `capability` and answers true: every protocol's PTZ factory has the one capability.
        virtual bool getCapability(int& capability);
        // The PTZ object of a channel of the calling user's device; null without such a device.
        virtual IPtz* instance(int channel) = 0;

    private:
        std::string m_classID;
    };

    // "Ptz", the name that PTZ factories register under.
    static const char* iid() { return "Ptz"; }

    ~IPtz() override;

    // The PTZ protocols the device offers.
    virtual bool getProtocolList(Json::Value& list);
    // Prepares the channel for PTZ: an ONVIF device gets its first PTZ configuration bound to the channel's main
    // profile. `caps` is left as it was.
    virtual bool getCurrentProtocolCaps(Json::Value& caps);
    // Resets the PTZ unit.
    virtual bool reset();
    // Reserved.
    virtual bool reserved4();
    // Moves to an absolute position.
    virtual bool moveAbsolutely(const Space& position);
    // Reserved.
    virtual bool reserved6();
    // Moves by an offset; pan and tilt -1 to 1 span the picture.
    virtual bool moveRelatively(const Space& offset);
    // Reserved.
    virtual bool reserved8();
    // Moves the digital (electronic) PTZ to a position.
    virtual bool moveDirectly(const Space& position);
    // Starts a move at a speed; the signs give the direction. The int is not read. The move goes on until
    // stopMove.
    virtual bool moveContinuously(const Space& speed, int);
    // Stops the last move that was started, be it a move, a focus or an iris change.
    virtual bool stopMove();
    // Whether the unit is moving.
    virtual bool isMoving(bool& moving);
    // Reads the position into `status`: "Postion" (sic) is the array [pan, tilt, zoom], and "PTZStatus"
    // carries "MoveStatus" and "UtcTime" where the device reports them.
    virtual bool getStatus(Json::Value& status);
    // Attaches a procedure that is told the status as it changes.
    virtual bool attachStatusProc(const StatusProc& proc);
    // Detaches it.
    virtual bool detachStatusProc(const StatusProc& proc);
    // Automatic (true) or manual focus.
    virtual bool setFocusMode(bool automatic);
    // Focuses on a point of the picture.
    virtual bool setFocusPoint(float x, float y);
    // Starts moving the focus at a speed from -1 (near) to 1 (far); stopMove ends it.
    virtual bool focusManually(float speed);
    // Automatic (true) or manual iris.
    virtual bool setIrisMode(bool automatic);
    // Sets the iris opening.
    virtual bool setIrisValue(float value);
    // Opens (above 0) or closes (below 0) the iris; -1 to 1 spans the device's range.
    virtual bool adjustIris(float change);
    // Stores the present position as preset `preset`. The name is not sent to every device.
    virtual bool setPreset(int preset, const char* name);
    // Reads the device's presets into `presets`; the layout is the protocol's.
    virtual bool getPresets(Json::Value& presets);
    // Reserved.
    virtual bool reserved24();
    // Moves to a preset. False, without traffic, for a preset the object does not know.
    virtual bool gotoPreset(int preset);
    // Removes a preset.
    virtual bool removePreset(int preset);
    // Stores the present position as the home position.
    virtual bool setHomePosition();
    // Moves to the home position.
    virtual bool gotoHomePosition();
    // Creates tour `tour`. The name is not sent to every device.
    virtual bool setTour(int tour, const char* name);
    // Reads the device's tours into `tours`.
    virtual bool getTours(Json::Value& tours);
    // Removes a tour.
    virtual bool removeTour(int tour);
    // Stores the present position as preset `preset` and adds it to tour `tour`. The library reads neither the
    // second argument nor the last two.
    virtual bool addTourPoint(int tour, int, int preset, int, float);
    // Removes a point from tour `tour`: the point's place in the tour counted from 1, and its preset with it, or
    // on a device that addresses tour points by their presets (GB28181) the preset. The second argument is not
    // read.
    virtual bool removeTourPoint(int tour, int, int point);
    // Reserved.
    virtual bool reserved34();
    // Starts a tour.
    virtual bool startTour(int tour);
    // Starts the device's automatic tour.
    virtual bool autoTour();
    // Stops a tour.
    virtual bool stopTour(int tour);
    // Starts recording pattern `pattern`.
    virtual bool startPatternRecord(int pattern, const char* name);
    // Stops recording it.
    virtual bool stopPatternRecord(int pattern);
    // Reserved.
    virtual bool reserved40();
    // Removes a pattern.
    virtual bool removePattern(int pattern);
    // Replays a pattern.
    virtual bool startPatternReplay(int pattern);
    // Stops replaying it.
    virtual bool stopPatternReplay(int pattern);
    // Sends a command of the device's on-screen menu.
    virtual bool menuControl(const char* command);
    // Switches an auxiliary output, such as a wiper or a light, on or off; `name` is the device's name of it.
    virtual bool auxControl(const char* name, bool on);
    // Reserved.
    virtual bool reserved46();
    // Reserved.
    virtual bool reserved47();
    // Reserved.
    virtual bool reserved48();
    // Reserved.
    virtual bool reserved49();
    // Reserved.
    virtual bool reserved50();
};

}  // namespace Quelto::Comm
