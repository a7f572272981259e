// Replies whose parts are optional as a whole: an OSD's text block, an encoder's rate control or one codec's
// options is read only when its element is there, and then with its fields' own rules (an integer that is
// always written reads 0 when missing). A record gathers a reply's fields, lists and such sections; a record
// list reads like-named elements into an array of records.
#pragma once

#include <json/value.h>

#include <span>
#include <string_view>

#include "onvif/services/OnvifExchange.h"

namespace RPC::Onvif {

// A list item that is the element's own text or number: "Type"[i] from "OSDOptions/Type"[i].
inline constexpr Field kTextItem[] = {{"", ""}};
inline constexpr Field kIntegerItem[] = {{"", "", Kind::integer, Use::always}};

struct Section {
    const char* json;  // where the section's members go, relative to the record
    const char* xml;   // its element, relative to the record's element
    std::span<const Field> fields;
    std::span<const List> lists = {};
};

struct Record {
    std::span<const Field> fields = {};
    std::span<const List> lists = {};
    std::span<const Section> sections = {};
};

struct RecordList {
    const char* json;
    const char* xml;
    Record record;
};

// Reads the record below `base` into `out`; false when a required field is missing.
bool readRecord(COnvifExchange& exchange, const Record& record, Json::Value& out, std::string_view base = ".");

// Reads one record per like-named element, in document order, into the array at `list.json`; no element
// writes nothing.
bool readRecords(COnvifExchange& exchange, const RecordList& list, Json::Value& out, std::string_view base = ".");

// The reader that perform takes for a reply that is a record, or a record list.
inline auto recordReader(const Record& record) {
    return [&record](COnvifExchange& exchange, Json::Value& out) { return readRecord(exchange, record, out); };
}
inline auto recordReader(const RecordList& list) {
    return [&list](COnvifExchange& exchange, Json::Value& out) { return readRecords(exchange, list, out); };
}

}  // namespace RPC::Onvif
