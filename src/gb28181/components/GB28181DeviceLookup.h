// What every GB28181 component does with the registry and the operation dispatch: find the registered device
// that the host's record names, hand a request record to the signalling side, and read a table name with a
// channel suffix ("Catalog[2]").
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "gb28181/signalling/Device.h"
#include "gb28181/signalling/Operations.h"
#include "gb28181/signalling/Records.h"

namespace RPC::GB28181 {

// The device registered under the record's address and ID; one matching both wins, else the first matching
// either. Null, with the log line "Get device failed table=%s" when `logMissing`, when none matches.
DevicePtr findDevice(const std::string& address, const std::string& id, bool logMissing = true);
// The look-up as the log lines show it.
std::string lookupText(const std::string& address, const std::string& id);

namespace detail {
int handOver(void* request, std::string_view operation);
}

// The signalling side's result for the operation (0 or more: sent). The handler only reads the record.
template <typename Record>
int handleOperation(Operation<Record> operation, Record& request) {
    return detail::handOver(&request, operation.name);
}

// "Name[n]": the name before "[", and the decimal channel between the brackets (empty brackets: 0; text after
// "]" is dropped). Without "[" the channel is `defaultChannel`. Nothing, with a log line, for a "[" without
// "]", a bracket holding anything but digits (`channelErrorLog` names the operation), or a channel that does
// not fit an int.
struct TableName {
    std::string name;
    int channel = 0;
};
std::optional<TableName> splitTableName(const std::string& full, int defaultChannel, const char* channelErrorLog);

}  // namespace RPC::GB28181
