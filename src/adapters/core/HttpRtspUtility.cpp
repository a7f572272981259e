#include "adapters/core/HttpRtspUtility.h"

#include <cstring>

#include "adapters/core/HttpRtspDeviceBaseInfo.h"
#include "base/Json.h"
#include "base/Log.h"
#include "base/Network.h"

namespace RPC::HttpRtsp {

namespace {

// Splits `text` at `tag` from `from` on, appending each piece to `out`; the rest after the last tag too.
void splitInto(const std::string& text, const std::string& tag, Json::Value& out) {
    size_t position = 0;
    Json::ArrayIndex item = 0;
    while (position < text.size() && !tag.empty()) {
        const size_t found = text.find(tag, position);
        if (found == std::string::npos)
            break;
        out[item++] = text.substr(position, found - position);
        position = found + 1;
    }
    if (position < text.size())
        out[item] = text.substr(position);
}

}  // namespace

CStringParseAsister::CStringParseAsister(const std::string& text, const std::string& interTag,
                                         const std::string& endTag)
    : m_text(text), m_interTag(interTag), m_endTag(endTag), m_initial(text) {}

void CStringParseAsister::SetTags(const std::string& interTag, const std::string& endTag) {
    m_interTag = interTag;
    m_endTag = endTag;
}

void CStringParseAsister::Reset() { m_text = m_initial; }

std::string CStringParseAsister::GetValueOfKey(const std::string& key) {
    if (key.empty()) {
        XL_LOG(kLogError, "keyWord is null!\n");
        return {};
    }
    const size_t found = m_text.find(key);
    if (found == std::string::npos) {
        XL_LOG(kLogError, "search keyWord[%s] failed!\n", key.c_str());
        return {};
    }
    const size_t begin = found + key.size() + m_interTag.size();
    const size_t end = begin > m_text.size() ? std::string::npos : m_text.find(m_endTag, begin);
    if (end == std::string::npos) {
        XL_LOG(kLogError, "search endTag for keyWord[%s] failed!\n", key.c_str());
        return {};
    }
    std::string value = m_text.substr(begin, end - begin);
    if (m_consume)
        m_text.erase(0, end + m_endTag.size());
    return value;
}

bool CStringParseAsister::CollectValueOfKey(std::string& key, Json::Value& output) {
    m_consume = true;
    Json::ArrayIndex count = 0;
    for (;;) {
        std::string value = GetValueOfKey(key);
        if (value.empty())
            break;
        output[count++] = value;
    }
    m_consume = false;
    return count > 0;
}

bool CStringParseAsister::GetListOfKey(const std::string& key, const std::string& tag, Json::Value& output) {
    if (key.empty()) {
        XL_LOG(kLogError, "keyWord is null!\n");
        return false;
    }
    const std::string value = GetValueOfKey(key);
    if (value.empty()) {
        XL_LOG(kLogError, "tempList==NULL \n");
        return false;
    }
    splitInto(value, tag, output[key]);
    return true;
}

bool CStringParseAsister::GetListOfKey(const std::string& key, Json::Value& output) {
    if (key.empty()) {
        XL_LOG(kLogError, "keyWord is null!\n");
        return false;
    }
    std::string value = GetValueOfKey(key);
    if (value.empty()) {
        XL_LOG(kLogError, "GetValueOfKey( %s ) failed!\n", key.c_str());
        return false;
    }
    if (m_interTag.empty())
        return false;
    value += m_interTag;
    size_t position = 0;
    Json::ArrayIndex item = 0;
    while (position < value.size()) {
        const size_t found = value.find(m_interTag, position);
        if (found == std::string::npos) {
            XL_LOG(kLogError, "find interTag[%s] failed while searching keyWord[%s]!\n", m_interTag.c_str(),
                   key.c_str());
            return false;
        }
        output[key][item++] = value.substr(position, found - position);
        position = found + 1;
    }
    return true;
}

bool CStringParseAsister::GetListByTag(const std::string& text, const std::string& tag, Json::Value& output) const {
    splitInto(text, tag, output);
    return true;
}

bool GetLocalIpAddress(char* buffer) {
    if (buffer == nullptr)
        return false;
    std::string address;
    RPC::localIpByHostName(address);
    if (address.empty())
        return false;
    std::memcpy(buffer, address.c_str(), address.size() + 1);  // a dotted address is at most 15 characters
    return true;
}

int GetFrameRate(const char* address, int streamType) {
    if (address == nullptr)
        return -1;
    CHttpRtspDeviceBaseInfo* entry = CHttpRtspDeviceBaseInfo::instance(address);
    if (entry == nullptr) {
        XL_LOG(kLogError, "CHttpRtspDeviceBaseInfo::instance is NULL:strKeyword is %s\n", address);
        return -1;
    }
    Json::Value encode;
    if (!entry->GetCurVideoEncInfo(encode)) {
        XL_LOG(kLogError, "Get Video Encode information failed\n");
        return 0;
    }
    if (streamType != 0 && streamType != 1) {
        XL_LOG(kLogError, " StreamType:%d  is error!\n", streamType);
        return -1;
    }
    const char* format = streamType == 0 ? "MainFormat" : "ExtraFormat";
    const int rate = RPC::readInt(encode, {"Encode", 0, format, 0, "Video", "FPS"});
    XL_LOG(kLogInfo, "GetFrameRate::IpAddress:%s StreamType:%d iFrameRate[%d]\n", address, streamType, rate);
    return rate;
}

bool GetStrManuFactory(int number, char* buffer) {
    struct Row {
        int number;
        const char* key;
    };
    static constexpr Row kBrands[] = {
        {2, "Panasonic"}, {3, "Sony"},         {4, "Dynacolor"}, {6, "Samsung"},   {7, "YOKO"},       {8, "AXIS"},
        {9, "SANYO"},     {13, "ACTi"},        {14, "Vivotek"},  {15, "Arecont"},  {16, "PrivateEH"}, {17, "IMatek"},
        {18, "Shany"},    {23, "Shepherd"},    {24, "Yaan"},     {25, "Airpop"},   {27, "Xunmei"},    {28, "HIKVISION"},
        {29, "LG"},       {30, "Aoqiman"},     {31, "Baokang"},  {32, "Watchnet"}, {33, "Xvision"},   {34, "Fusitsu"},
        {35, "Canon"},    {36, "GE"},          {37, "Basler"},   {38, "Patro"},    {39, "CPKNC"},     {40, "CPRNC"},
        {41, "CPUNC"},    {42, "CPPLUS"},      {43, "XunmeiS"},  {47, "General"},  {51, "Airlive"},   {60, "JVC"},
        {62, "ADT"},      {65, "BellEncoder"}, {69, "XWRJ"},
    };
    bool found = false;
    for (const Row& row : kBrands) {
        if (row.number == number && buffer != nullptr) {
            std::strcpy(buffer, row.key);
            found = true;
        }
    }
    if (!found)
        XL_LOG(kLogError, "The iManuFactory =%d is not support \n", number);
    XL_LOG(kLogError, " ^ ^iManuFactory[%d]  pManuFactory[%s]\n", number, found ? buffer : "");
    return found;
}

bool Base64Decode(char*, char*) { return false; }
bool Base64Encode(char*, char*) { return false; }
bool GetSizeByResoultion(int, int&, int&) { return false; }
bool GetResoultionBySize(int, int, int&) { return false; }

}  // namespace RPC::HttpRtsp
