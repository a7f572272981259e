// Pan, tilt, zoom, focus, iris, presets and tours of one channel of a GB/T 28181 device. Each operation is one
// eight-byte PTZ command (head 0xA5, 0x0F, address 0x4D, command, three data bytes, checksum) that goes to the
// device in hexadecimal as the PTZCmd of a DeviceControl message; nothing is read back.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "xenolink/IPtz.h"

namespace RPC::GB28181 {

using PtzCommand = std::array<uint8_t, 8>;

// The command with its checksum, as the 16 upper-case hexadecimal digits the device expects.
std::string ptzCommandText(PtzCommand command);
// A speed from the host (-1 to 1) as the command's byte: magnitude times 255, at most 255.
uint8_t ptzSpeedByte(float speed);

class CGB28181IPtz final : public Quelto::Comm::IPtz {
public:
    // Presets are one byte in the command; 255 and above are refused.
    static constexpr int kMaxPreset = 255;

    CGB28181IPtz(std::string address, std::string deviceId, int channel);

    void destroy() override {}
    Quelto::Bascor::CVersion getVersion() override;

    // Each is true when the command left for the device.
    bool moveContinuously(const Space& speed, int) override;
    bool stopMove() override;
    bool focusManually(float change) override;
    bool adjustIris(float change) override;
    bool setPreset(int preset, const char* name) override;
    bool gotoPreset(int preset) override;
    bool removePreset(int preset) override;
    bool removeTour(int tour) override;
    bool addTourPoint(int tour, int, int preset, int, float) override;
    bool removeTourPoint(int tour, int, int preset) override;
    bool startTour(int tour) override;
    // Stops whatever moves: the stop command.
    bool stopTour(int tour) override;

private:
    bool send(uint8_t code, uint8_t data1, uint8_t data2, uint8_t data3, int level = 4);
    bool presetCommand(uint8_t code, int preset);

    const std::string m_address;
    const std::string m_deviceId;
    const int m_channel;
};

}  // namespace RPC::GB28181
