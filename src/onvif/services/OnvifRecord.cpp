#include "onvif/services/OnvifRecord.h"

#include <string>

namespace RPC::Onvif {

namespace {

std::string below(std::string_view base, std::string_view path) {
    std::string joined(base);
    joined += '/';
    joined += path;
    return joined;
}

}  // namespace

bool readRecord(COnvifExchange& exchange, const Record& record, Json::Value& out, std::string_view base) {
    if (!exchange.read(record.fields, out, base))
        return false;
    for (const List& list : record.lists) {
        if (!exchange.read(list, out, base))
            return false;
    }
    for (const Section& section : record.sections) {
        const std::string element = below(base, section.xml);
        if (exchange.reply().getString(element.c_str()) == nullptr)
            continue;
        Json::Value part(Json::objectValue);
        if (!exchange.read(section.fields, part, element))
            return false;
        for (const List& list : section.lists) {
            if (!exchange.read(list, part, element))
                return false;
        }
        mergeInto(makeMember(out, section.json), part);
    }
    return true;
}

bool readRecords(COnvifExchange& exchange, const RecordList& list, Json::Value& out, std::string_view base) {
    const std::string items = below(base, list.xml);
    const int count = exchange.reply().getCount(items.c_str());
    if (count <= 0)
        return true;
    Json::Value array(Json::arrayValue);
    for (int i = 0; i < count; ++i) {
        Json::Value item(Json::objectValue);
        if (!readRecord(exchange, list.record, item, items + "[" + std::to_string(i) + "]"))
            return false;
        array.append(std::move(item));
    }
    makeMember(out, list.json) = std::move(array);
    return true;
}

}  // namespace RPC::Onvif
