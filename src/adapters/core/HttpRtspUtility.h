// The adapter's exported text and value helpers: the key=value parser that brand code has long used, the
// machine's own address by host name, a stream's frame rate from the device cache, and the brand numbers.
// New brand code reads replies with Kit::KeyValueReader, which matches keys whole; this parser keeps its
// plain substring search.
#pragma once

#include <string>

#include <json/json.h>

namespace RPC::HttpRtsp {

class CStringParseAsister {
public:
    // The usual form is (reply, "=", "\n").
    CStringParseAsister(const std::string& text, const std::string& interTag, const std::string& endTag);

    void SetTags(const std::string& interTag, const std::string& endTag);
    // Brings back the whole text that CollectValueOfKey consumed.
    void Reset();
    const char* c_str() const { return m_text.c_str(); }

    // The text after the first occurrence of `key` and the inter tag's length, up to the end tag; empty (and
    // logged) when the key or the end tag is missing.
    std::string GetValueOfKey(const std::string& key);
    // Every non-empty value of `key` in order, into `output` as an array, consuming the text as it goes. True
    // when at least one was found.
    bool CollectValueOfKey(std::string& key, Json::Value& output);
    // The value of `key` split at `tag` into output[key].
    bool GetListOfKey(const std::string& key, const std::string& tag, Json::Value& output);
    // The value of `key` split at the inter tag into output[key].
    bool GetListOfKey(const std::string& key, Json::Value& output);
    // `text` split at `tag` into output[0], output[1], ...; always true.
    bool GetListByTag(const std::string& text, const std::string& tag, Json::Value& output) const;

private:
    std::string m_text;
    std::string m_interTag;
    std::string m_endTag;
    bool m_consume = false;
    std::string m_initial;
};

// The last IPv4 address that this machine's host name resolves to, into `buffer` (room for 16 characters).
// It knows no camera and is often a loopback address: brands tell cameras Kit::Camera::localAddress instead.
bool GetLocalIpAddress(char* buffer);
// The frame rate stored for a device's main (0) or extra (1) stream; 0 while nothing is stored, -1 for a null
// address or another stream type.
int GetFrameRate(const char* address, int streamType);
// The brand key of a brand number ("LG" for 29) into `buffer` (room for 12 characters).
bool GetStrManuFactory(int number, char* buffer);

// Exported placeholders that nothing calls: each is false and touches nothing.
bool Base64Decode(char* in, char* out);
bool Base64Encode(char* in, char* out);
bool GetSizeByResoultion(int resolution, int& width, int& height);
bool GetResoultionBySize(int width, int height, int& resolution);

}  // namespace RPC::HttpRtsp
