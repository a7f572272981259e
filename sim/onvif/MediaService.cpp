// The media service: profiles and their configurations, stream and snapshot addresses, multicast, on-screen
// displays, and the video and audio encoder settings with their options.
#include <algorithm>
#include <cmath>

#include "Service.h"

namespace xlsim {

// Counts the profiles that refer to a configuration. The member pointer picks which reference to
// compare, so one function serves all kinds: if two profiles have videoEncoder "enc1", then
// &Profile::videoEncoder with "enc1" gives 2. The count is worked out afresh on each call, so
// there is no stored number to keep in step when a profile changes.
int useCount(const DeviceState& s, std::string Profile::*member, std::string_view token) {
    return static_cast<int>(std::count_if(s.media.profiles.begin(), s.media.profiles.end(),
                                          [&](const Profile& p) { return p.*member == token; }));
}

// Turns a qualified name from a request into one that is valid in a reply. A prefix means
// something just where it is declared, so it is resolved to its namespace through the context node
// and replaced by the prefix replies use for that namespace. If a client binds "a" to a namespace
// whose reply prefix is "sch", "a:Motion" becomes "sch:Motion".
std::string devicePrefixed(const XmlNode& context, std::string_view qname) {
    const auto colon = qname.find(':');
    if (colon == std::string_view::npos)
        return std::string(qname);
    const std::string uri = context.resolve(qname.substr(0, colon));
    const std::string_view prefix = ns::replyPrefix(uri);
    // A namespace without a reply prefix leaves the name as the client wrote it.
    if (prefix.empty())
        return std::string(qname);
    // The substring starts at the colon, so the colon comes along with the local name.
    return std::string(prefix) + std::string(qname.substr(colon));
}

// Writes a rule or an analytics module, the counterpart of readConfig. The Parameters element is
// written even when the item has no parameters.
void writeConfig(XmlWriter& w, std::string_view qname, const AnalyticsItem& item) {
    w.open(qname).attr("Name", item.name).attr("Type", item.type).open("sch:Parameters");
    for (const auto& [name, value] : item.simpleItems)
        w.open("sch:SimpleItem").attr("Name", name).attr("Value", value).close();
    for (const auto& e : item.elementItems) {
        w.open("sch:ElementItem").attr("Name", e.name);
        // The content was captured as whole trees by readConfig and goes out again the same way.
        for (const XmlTree& t : e.content)
            w.tree(t);
        w.close();
    }
    w.close().close();
}

// Parses a rule or module into an item that writeConfig can write back. Name and Type must be
// present and not blank. Nothing is stored here: the item is returned whole, or a fault is thrown.
AnalyticsItem readConfig(const XmlNode& config) {
    AnalyticsItem item;
    const auto name = config.attr("Name");
    const auto type = config.attr("Type");
    if (!name || trim(*name).empty())
        throw SoapFault::invalidArg("", "a rule or module needs a Name");
    if (!type || trim(*type).empty())
        throw SoapFault::invalidArg("", "a rule or module needs a Type");
    item.name = std::string(trim(*name));
    // The client's prefix is replaced now, while the node that can resolve it is at hand; the
    // stored item keeps no link to the request.
    item.type = devicePrefixed(config, trim(*type));
    const XmlNode parameters = config.child(ns::tt, "Parameters");
    for (const XmlNode& s : parameters.children(ns::tt, "SimpleItem")) {
        const auto n = s.attr("Name");
        if (!n)
            throw SoapFault::invalidArg("", "a SimpleItem needs a Name");
        // A SimpleItem without a Value is kept with an empty one, whereas a missing Name faults.
        // Items stay in document order, and repeated names are not merged.
        item.simpleItems.emplace_back(*n, s.attr("Value").value_or(""));
    }
    for (const XmlNode& e : parameters.children(ns::tt, "ElementItem")) {
        const auto n = e.attr("Name");
        if (!n)
            throw SoapFault::invalidArg("", "an ElementItem needs a Name");
        ElementItem element{*n, {}};
        // An ElementItem may hold several elements. They are captured as trees since their form is
        // not known here.
        for (const XmlNode& content : e.elements())
            element.content.push_back(XmlTree::capture(content));
        item.elementItems.push_back(std::move(element));
    }
    return item;
}

// The coordinate spaces and default speed are the same for all PTZ configurations; the token,
// name, node and timeout vary. The count is passed in because the writer does not see the device
// state, and the parameter hides the function useCount inside this body.
void writePtzConfiguration(XmlWriter& w, std::string_view qname, const PtzConfiguration& p, int useCount) {
    w.open(qname).attr("token", p.token).leaf("sch:Name", p.name).leaf("sch:UseCount", useCount);
    w.leaf("sch:NodeToken", p.nodeToken);
    // "PantTilt" is how the ONVIF schema itself spells this element. Correcting it would give
    // clients a name they do not know.
    w.leaf("sch:DefaultAbsolutePantTiltPositionSpace",
           "http://www.onvif.org/ver10/tptz/PanTiltSpaces/PositionGenericSpace");
    w.leaf("sch:DefaultAbsoluteZoomPositionSpace", "http://www.onvif.org/ver10/tptz/ZoomSpaces/PositionGenericSpace");
    w.leaf("sch:DefaultRelativePanTiltTranslationSpace",
           "http://www.onvif.org/ver10/tptz/PanTiltSpaces/TranslationGenericSpace");
    w.leaf("sch:DefaultRelativeZoomTranslationSpace",
           "http://www.onvif.org/ver10/tptz/ZoomSpaces/TranslationGenericSpace");
    w.leaf("sch:DefaultContinuousPanTiltVelocitySpace",
           "http://www.onvif.org/ver10/tptz/PanTiltSpaces/VelocityGenericSpace");
    w.leaf("sch:DefaultContinuousZoomVelocitySpace", "http://www.onvif.org/ver10/tptz/ZoomSpaces/VelocityGenericSpace");
    w.open("sch:DefaultPTZSpeed");
    w.open("sch:PanTilt").attr("x", "1").attr("y", "1").close();
    w.open("sch:Zoom").attr("x", "1").close();
    w.close();
    w.leaf("sch:DefaultPTZTimeout", p.defaultTimeout);
    w.close();
}

namespace {

// One address is written, and a non-empty IPv6 address wins over the IPv4 one. readMulticast
// relies on this when it switches between the two.
void writeMulticast(XmlWriter& w, const MulticastSettings& m) {
    w.open("sch:Multicast").open("sch:Address");
    if (!m.ipv6.empty())
        w.leaf("sch:Type", "IPv6").leaf("sch:IPv6Address", m.ipv6);
    else
        w.leaf("sch:Type", "IPv4").leaf("sch:IPv4Address", m.ipv4);
    w.close().leaf("sch:Port", m.port).leaf("sch:TTL", m.ttl).leafBool("sch:AutoStart", m.autoStart).close();
}

// `uses` comes from the caller, as in the writers that follow: they get one configuration and
// cannot count the profiles themselves.
void writeVideoSourceConfiguration(XmlWriter& w, std::string_view qname, const VideoSourceConfiguration& v, int uses) {
    w.open(qname).attr("token", v.token).leaf("sch:Name", v.name).leaf("sch:UseCount", uses);
    w.leaf("sch:SourceToken", v.sourceToken);
    w.open("sch:Bounds")
        .attr("x", "0")
        .attr("y", "0")
        .attr("width", std::to_string(v.width))
        .attr("height", std::to_string(v.height))
        .close();
    w.close();
}

void writeVideoEncoder(XmlWriter& w, std::string_view qname, const VideoEncoderConfiguration& v, int uses) {
    w.open(qname).attr("token", v.token).leaf("sch:Name", v.name).leaf("sch:UseCount", uses);
    w.leaf("sch:Encoding", v.encoding);
    w.open("sch:Resolution").leaf("sch:Width", v.width).leaf("sch:Height", v.height).close();
    w.leaf("sch:Quality", v.quality);
    w.open("sch:RateControl")
        .leaf("sch:FrameRateLimit", v.frameRateLimit)
        .leaf("sch:EncodingInterval", v.encodingInterval)
        .leaf("sch:BitrateLimit", v.bitrateLimit)
        .close();
    // The codec block depends on the encoding, and JPEG has none. MPEG4 and H264 share one stored
    // govLength, so switching between them keeps the GOP length, while each codec keeps its own
    // profile.
    if (v.encoding == "MPEG4")
        w.open("sch:MPEG4").leaf("sch:GovLength", v.govLength).leaf("sch:Mpeg4Profile", v.mpeg4Profile).close();
    if (v.encoding == "H264")
        w.open("sch:H264").leaf("sch:GovLength", v.govLength).leaf("sch:H264Profile", v.h264Profile).close();
    writeMulticast(w, v.multicast);
    w.leaf("sch:SessionTimeout", v.sessionTimeout);
    w.close();
}

void writeAudioSourceConfiguration(XmlWriter& w, std::string_view qname, const AudioSourceConfiguration& a, int uses) {
    w.open(qname).attr("token", a.token).leaf("sch:Name", a.name).leaf("sch:UseCount", uses);
    w.leaf("sch:SourceToken", a.sourceToken).close();
}

void writeAudioEncoder(XmlWriter& w, std::string_view qname, const AudioEncoderConfiguration& a, int uses) {
    w.open(qname).attr("token", a.token).leaf("sch:Name", a.name).leaf("sch:UseCount", uses);
    w.leaf("sch:Encoding", a.encoding).leaf("sch:Bitrate", a.bitrate).leaf("sch:SampleRate", a.sampleRate);
    writeMulticast(w, a.multicast);
    w.leaf("sch:SessionTimeout", a.sessionTimeout).close();
}

// Modules and rules have the same form and both go through writeConfig; just the element around
// them differs.
void writeVideoAnalytics(XmlWriter& w, std::string_view qname, const VideoAnalyticsConfiguration& v, int uses) {
    w.open(qname).attr("token", v.token).leaf("sch:Name", v.name).leaf("sch:UseCount", uses);
    w.open("sch:AnalyticsEngineConfiguration");
    for (const auto& m : v.modules)
        writeConfig(w, "sch:AnalyticsModule", m);
    w.close().open("sch:RuleEngineConfiguration");
    for (const auto& r : v.rules)
        writeConfig(w, "sch:Rule", r);
    w.close().close();
}

void writeMetadata(XmlWriter& w, std::string_view qname, const MetadataConfiguration& m, int uses) {
    w.open(qname).attr("token", m.token).leaf("sch:Name", m.name).leaf("sch:UseCount", uses);
    // An empty filter leaves out the whole Events element instead of sending an empty expression.
    if (!m.topicFilter.empty())
        w.open("sch:Events")
            .open("sch:Filter")
            .open("bn:TopicExpression")
            .attr("Dialect", "http://www.onvif.org/ver10/tev/topicExpression/ConcreteSet")
            .text(m.topicFilter)
            .close()
            .close()
            .close();
    w.leafBool("sch:Analytics", m.analytics);
    writeMulticast(w, m.multicast);
    w.leaf("sch:SessionTimeout", m.sessionTimeout).close();
}

// Writes a profile with its configurations spelled out in full. The profile stores tokens, which
// are looked up here, so a change to an encoder shows in all profiles that use it. Where the
// lookup finds nothing the element is left out. The use counts include this profile itself, so two
// profiles sharing an encoder both show 2 for it.
void writeProfile(XmlWriter& w, std::string_view qname, const DeviceState& s, const Profile& p) {
    w.open(qname).attr("token", p.token).attr("fixed", p.fixed ? "true" : "false").leaf("sch:Name", p.name);
    auto& m = s.media;
    if (auto* v = findToken(m.videoSourceConfigurations, p.videoSource))
        writeVideoSourceConfiguration(w, "sch:VideoSourceConfiguration", *v,
                                      useCount(s, &Profile::videoSource, v->token));
    if (auto* a = findToken(m.audioSourceConfigurations, p.audioSource))
        writeAudioSourceConfiguration(w, "sch:AudioSourceConfiguration", *a,
                                      useCount(s, &Profile::audioSource, a->token));
    if (auto* v = findToken(m.videoEncoders, p.videoEncoder))
        writeVideoEncoder(w, "sch:VideoEncoderConfiguration", *v, useCount(s, &Profile::videoEncoder, v->token));
    if (auto* a = findToken(m.audioEncoders, p.audioEncoder))
        writeAudioEncoder(w, "sch:AudioEncoderConfiguration", *a, useCount(s, &Profile::audioEncoder, a->token));
    if (auto* v = findToken(m.analytics, p.analytics))
        writeVideoAnalytics(w, "sch:VideoAnalyticsConfiguration", *v, useCount(s, &Profile::analytics, v->token));
    if (auto* z = findToken(m.ptzConfigurations, p.ptz))
        writePtzConfiguration(w, "sch:PTZConfiguration", *z, useCount(s, &Profile::ptz, z->token));
    if (auto* d = findToken(m.metadata, p.metadata))
        writeMetadata(w, "sch:MetadataConfiguration", *d, useCount(s, &Profile::metadata, d->token));
    w.close();
}

// Resolves the request's ProfileToken or faults, so callers need no null check. The namespace is a
// parameter for requests whose token element is not in trt. The reference points into the profile
// list and must not be kept across a change to that list.
Profile& profileOf(Call& c, std::string_view ns = ns::trt) {
    Profile* p = findToken(c.state.media.profiles, c.required(c.op, ns, "ProfileToken"));
    if (!p)
        throw SoapFault::invalidArg("ter:NoProfile", "no such profile");
    return *p;
}

void getProfiles(Call& c) {
    c.out.open("md:GetProfilesResponse");
    for (const Profile& p : c.state.media.profiles)
        writeProfile(c.out, "md:Profiles", c.state, p);
    c.out.close();
}

void getProfile(Call& c) {
    // The lookup comes before the first write, so a fault is raised before any reply has been
    // started. The other handlers keep this order.
    const Profile& p = profileOf(c);
    c.out.open("md:GetProfileResponse");
    writeProfile(c.out, "md:Profile", c.state, p);
    c.out.close();
}

void addVideoEncoderConfiguration(Call& c) {
    Profile& p = profileOf(c);
    const std::string token = c.required(c.op, ns::trt, "ConfigurationToken");
    // The encoder must exist before the profile may name it.
    if (!findToken(c.state.media.videoEncoders, token))
        throw SoapFault::invalidArg("ter:NoConfig", "no such encoder");
    // Replaces any encoder the profile had. The use counts of the old and the new one follow by
    // themselves, as they are derived from the profiles.
    p.videoEncoder = token;
    c.out.empty("md:AddVideoEncoderConfigurationResponse");
}

// Shared by the stream and snapshot replies, which differ in the response name and the address.
// The validity flags and the timeout are fixed.
void writeMediaUri(Call& c, std::string_view response, const std::string& uri) {
    c.out.open(response)
        .open("md:MediaUri")
        .leaf("sch:Uri", uri)
        .leafBool("sch:InvalidAfterConnect", false)
        .leafBool("sch:InvalidAfterReboot", false)
        .leaf("sch:Timeout", "PT60S")
        .close()
        .close();
}

void getStreamUri(Call& c) {
    std::string uri = rtspServerAddress(c, ns::trt);
    const std::string stream = c.required(c.op.child(ns::trt, "StreamSetup"), ns::tt, "Stream");
    const Profile& p = profileOf(c);
    // A profile without an encoder has nothing to stream, so it faults instead of giving an
    // address.
    if (p.videoEncoder.empty())
        throw SoapFault::receiver("ter:Action", "ter:IncompleteConfiguration", "no encoder");
    // For a profile "p1" the address ends in "/p1", or in "/p1/multicast" for RTP-Multicast. Other
    // Stream values are not refused and get the first form.
    uri += "/" + p.token + (stream == "RTP-Multicast" ? "/multicast" : "");
    writeMediaUri(c, "md:GetStreamUriResponse", uri);
}

}  // namespace

// Builds a small JPEG that carries the encoder's picture size and the profile token in its
// headers, with no image data behind them. Tests can thus tell from the bytes which profile and
// resolution were served. The order of the segments matters, and each length must match what is
// appended after it.
std::string snapshotPicture(const DeviceState& s, const Profile& p) {
    // A profile without a known encoder gives a picture of 0 by 0.
    int width = 0, height = 0;
    if (const VideoEncoderConfiguration* e = findToken(s.media.videoEncoders, p.videoEncoder)) {
        width = e->width;
        height = e->height;
    }
    // JPEG stores its 16-bit numbers with the high byte first: 1920 is 0x0780 and is written as 07
    // 80.
    auto big16 = [](std::string& out, int value) {
        out += static_cast<char>((value >> 8) & 0xFF);
        out += static_cast<char>(value & 0xFF);
    };
    // The length is given because the literal contains zero bytes; without it the string would end
    // at the first of them.
    std::string jpeg("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 20);
    jpeg += "\xFF\xFE";  // COM: the profile, so that a client's pictures can be told apart
    // A JPEG segment length counts its own two bytes but not the marker: a token of 9 characters
    // gives 11.
    big16(jpeg, static_cast<int>(p.token.size()) + 2);
    jpeg += p.token;
    jpeg += "\xFF\xC0";  // SOF0: 8 bits, the size, one component
    // 2 for the length itself, 1 for the sample depth, 2 each for height and width, and 4 for the
    // component data below make 11.
    big16(jpeg, 11);
    jpeg += '\x08';
    // JPEG puts the height before the width.
    big16(jpeg, height);
    big16(jpeg, width);
    // Ends in a zero byte, so the length has to be given here as well.
    jpeg += std::string("\x01\x01\x11\x00", 4);
    jpeg += "\xFF\xD9";
    return jpeg;
}

namespace {

// A configured snapshot address takes the place of the device's own base URL, which lets snapshots
// be served from elsewhere. The path after it is the same in both cases. Unlike getStreamUri, this
// does not ask for an encoder.
void getSnapshotUri(Call& c) {
    const Profile& p = profileOf(c);
    const std::string& base = c.state.media.snapshotAddress;
    writeMediaUri(c, "md:GetSnapshotUriResponse", (base.empty() ? c.baseUrl() : base) + "/onvif/snapshot/" + p.token);
}

// Declared early because the multicast handlers need it; the definition stands with the other
// video encoder code.
VideoEncoderConfiguration& encoderNamed(Call& c, std::string_view token);

// Records in the profile that multicast runs and tells the callback, if one is set, where to send.
// The destination is read from the profile's encoder at this moment, so a later change of the
// encoder's address is not reported from here.
void startMulticastStreaming(Call& c) {
    Profile& p = profileOf(c);
    if (p.videoEncoder.empty())
        throw SoapFault::receiver("ter:Action", "ter:IncompleteConfiguration", "no encoder");
    p.multicastStreaming = true;
    if (c.config.onMulticastStreaming)
        c.config.onMulticastStreaming(p.token, encoderNamed(c, p.videoEncoder).multicast, true);
    c.out.empty("md:StartMulticastStreamingResponse");
}

// The counterpart of the start, but more lenient: stopping a profile that has no encoder, or one
// that is not streaming, is answered normally.
void stopMulticastStreaming(Call& c) {
    Profile& p = profileOf(c);
    p.multicastStreaming = false;
    // Without an encoder there is no multicast address to pass on, so the callback is left out and
    // the flag alone is cleared.
    if (c.config.onMulticastStreaming && !p.videoEncoder.empty())
        c.config.onMulticastStreaming(p.token, encoderNamed(c, p.videoEncoder).multicast, false);
    c.out.empty("md:StopMulticastStreamingResponse");
}

void getMetadataConfigurations(Call& c) {
    c.out.open("md:GetMetadataConfigurationsResponse");
    for (const auto& m : c.state.media.metadata)
        writeMetadata(c.out, "md:Configurations", m, useCount(c.state, &Profile::metadata, m.token));
    c.out.close();
}

// ---- on-screen displays ---------------------------------------------------------------------------------------

constexpr std::string_view kPositions[] = {"UpperLeft", "UpperRight", "LowerLeft", "LowerRight", "Custom"};
// This table and kPositions serve both the checks in readOsd and the list in getOsdOptions, so
// what is offered and what is accepted stay the same.
constexpr std::string_view kTextTypes[] = {"Plain", "Date", "Time", "DateAndTime"};
// Also used on both sides, with both ends allowed: sizes 8 and 64 pass, 7 and 65 fault.
constexpr int kFontMin = 8, kFontMax = 64;

// N is deduced from the array, so a table can grow without changes here. The comparison is exact,
// including case.
template <std::size_t N>
bool oneOf(std::string_view value, const std::string_view (&choices)[N]) {
    return std::find(std::begin(choices), std::end(choices), value) != std::end(choices);
}

// Tells a missing colour, which gives nothing, from one that is present but incomplete. In a Color
// element a channel left out counts as 0; an element with just Transparent is accepted as well.
std::optional<OsdColor> readColor(Call& c, const XmlNode& parent, std::string_view name) {
    const XmlNode e = parent.child(ns::tt, name);
    if (!e)
        return std::nullopt;
    const XmlNode color = e.child(ns::tt, "Color");
    OsdColor out;
    if (color) {
        out.x = c.numberAttr(color, "X").value_or(0);
        out.y = c.numberAttr(color, "Y").value_or(0);
        out.z = c.numberAttr(color, "Z").value_or(0);
        out.colorspace = color.attr("Colorspace").value_or("");
    }
    if (const auto t = e.attr("Transparent")) {
        // Transparent is optional, but when given it must parse as an integer.
        const auto v = parseInteger(*t);
        if (!v)
            throw SoapFault::invalidArg("", "Transparent is not an integer");
        out.transparent = static_cast<int>(*v);
    }
    return out;
}

// Reads trt:OSD over `osd`: what the request carries replaces what was there.
void readOsd(Call& c, const XmlNode& e, Osd& osd) {
    // The fields are changed while they are being checked, so a fault can leave `osd` half
    // updated. Callers therefore pass a new or copied object and store it after this returns.
    if (auto v = e.childText(ns::tt, "VideoSourceConfigurationToken"))
        osd.videoSourceConfigurationToken = trim(*v);
    // Checked even when the request names no token, so the one already in `osd` must exist too.
    if (!findToken(c.state.media.videoSourceConfigurations, osd.videoSourceConfigurationToken))
        throw SoapFault::invalidArg("ter:NoConfig", "no such video source configuration");
    if (auto v = e.childText(ns::tt, "Type"))
        osd.type = trim(*v);
    if (osd.type != "Text" && osd.type != "Image")
        throw SoapFault::invalidArg("ter:InvalidOSDType", "OSD type " + osd.type);
    if (const XmlNode position = e.child(ns::tt, "Position")) {
        osd.positionType = c.required(position, ns::tt, "Type");
        if (!oneOf(osd.positionType, kPositions))
            throw SoapFault::invalidArg("ter:InvalidPosition", "position " + osd.positionType);
        // A new Position replaces the old one whole. Moving a display from Custom with coordinates
        // to UpperLeft without Pos leaves no old coordinates behind.
        osd.x.reset();
        osd.y.reset();
        if (const XmlNode pos = position.child(ns::tt, "Pos")) {
            osd.x = c.numberAttr(pos, "x");
            osd.y = c.numberAttr(pos, "y");
            // Each coordinate may be missing and is checked by itself; -1 and 1 are still inside.
            if ((osd.x && std::abs(*osd.x) > 1) || (osd.y && std::abs(*osd.y) > 1))
                throw SoapFault::invalidArg("ter:InvalidPosition", "Pos lies outside -1..1");
        }
    }
    if (const XmlNode text = e.child(ns::tt, "TextString")) {
        osd.hasText = true;
        osd.textType = c.required(text, ns::tt, "Type");
        if (!oneOf(osd.textType, kTextTypes))
            throw SoapFault::invalidArg("ter:InvalidTextType", "text type " + osd.textType);
        // The optional parts are assigned even when absent, so a text sent without a DateFormat
        // loses the one it had.
        osd.dateFormat = text.childText(ns::tt, "DateFormat");
        osd.timeFormat = text.childText(ns::tt, "TimeFormat");
        osd.fontSize = c.integer(text, ns::tt, "FontSize");
        if (osd.fontSize && (*osd.fontSize < kFontMin || *osd.fontSize > kFontMax))
            throw SoapFault::invalidArg("ter:InvalidFontSize", "font size out of range");
        osd.fontColor = readColor(c, text, "FontColor");
        osd.backgroundColor = readColor(c, text, "BackgroundColor");
        osd.plainText = text.childText(ns::tt, "PlainText");
    }
    // The path changes when an Image element is present; otherwise an earlier path stays.
    if (const XmlNode image = e.child(ns::tt, "Image"))
        osd.imagePath = c.required(image, ns::tt, "ImgPath");
    // These last checks look at the merged result, since the type may come from the request and
    // its content from the stored display, or the other way round. Changing a text display to
    // Image, for instance, faults unless a path is sent now or was stored before.
    if (osd.type == "Text" && !osd.hasText)
        throw SoapFault::invalidArg("ter:InvalidOSDType", "a text OSD needs text");
    if (osd.type == "Image" && !osd.imagePath)
        throw SoapFault::invalidArg("ter:InvalidOSDType", "an image OSD needs a path");
}

// A colour that was never set writes nothing, so the reply shows the same gaps as the request that
// made it.
void writeColor(XmlWriter& w, std::string_view qname, const std::optional<OsdColor>& color) {
    if (!color)
        return;
    w.open(qname);
    // Transparent is an attribute of the outer element, so it must be written before the inner
    // Color is opened.
    if (color->transparent)
        w.attr("Transparent", std::to_string(*color->transparent));
    w.open("sch:Color")
        .attr("X", formatNumber(color->x))
        .attr("Y", formatNumber(color->y))
        .attr("Z", formatNumber(color->z));
    if (!color->colorspace.empty())
        w.attr("Colorspace", color->colorspace);
    w.close().close();
}

// What is written follows from what the display holds, not from its type: one changed from Text to
// Image still reports its text.
void writeOsd(XmlWriter& w, std::string_view qname, const Osd& o) {
    w.open(qname).attr("token", o.token);
    w.leaf("sch:VideoSourceConfigurationToken", o.videoSourceConfigurationToken).leaf("sch:Type", o.type);
    w.open("sch:Position").leaf("sch:Type", o.positionType);
    // One coordinate is enough for a Pos element, and the other is then written as 0. With neither
    // set the element is left out.
    if (o.x || o.y)
        w.open("sch:Pos").attr("x", formatNumber(o.x.value_or(0))).attr("y", formatNumber(o.y.value_or(0))).close();
    w.close();
    if (o.hasText) {
        w.open("sch:TextString")
            .leaf("sch:Type", o.textType)
            .leafIf("sch:DateFormat", o.dateFormat)
            .leafIf("sch:TimeFormat", o.timeFormat);
        if (o.fontSize)
            w.leaf("sch:FontSize", *o.fontSize);
        writeColor(w, "sch:FontColor", o.fontColor);
        writeColor(w, "sch:BackgroundColor", o.backgroundColor);
        w.leafIf("sch:PlainText", o.plainText).close();
    }
    if (o.imagePath)
        w.open("sch:Image").leaf("sch:ImgPath", *o.imagePath).close();
    w.close();
}

// Builds the display in a local object and adds it once it has been read and named, so a fault
// leaves the list as it was.
void createOsd(Call& c) {
    auto& m = c.state.media;
    const XmlNode e = c.op.child(ns::trt, "OSD");
    if (!e)
        throw SoapFault::sender("ter:InvalidArgs", "", "missing OSD");
    // Checked before the content, so a full device answers MaxOSDs even to a request that has
    // other faults.
    if (static_cast<int>(m.osds.size()) >= m.maxOsds)
        throw SoapFault::receiver("ter:Action", "ter:MaxOSDs", "no room");
    Osd osd;
    // Clearing the type makes it compulsory here: if the request has none, the empty value fails
    // the Text or Image check in readOsd.
    osd.type.clear();
    readOsd(c, e, osd);
    // A client may name the new display; the device keeps that name unless it is taken.
    const std::string wanted(trim(e.attr("token").value_or("")));
    osd.token = wanted;
    // Covers both a missing name and one in use. Generated tokens are tested as well, because a
    // client may already have chosen a name such as "OSD_5"; the loop then goes on to another
    // number.
    while (osd.token.empty() || findToken(m.osds, osd.token))
        osd.token = nextToken("OSD_", m.nextOsd);
    m.osds.push_back(osd);
    c.out.open("md:CreateOSDResponse").leaf("md:OSDToken", osd.token).close();
}

// Returns a reference into the display list. Adding or removing a display can leave it pointing at
// the wrong place, so use it before the list changes.
Osd& osdNamed(Call& c, const std::string& token) {
    Osd* osd = findToken(c.state.media.osds, token);
    if (!osd)
        throw SoapFault::invalidArg("ter:NoConfig", "no OSD " + token);
    return *osd;
}

// Changes an existing display. The new content is read into a copy, which replaces the stored one
// after all checks have passed. The token cannot change, since readOsd does not touch it.
void setOsd(Call& c) {
    const XmlNode e = c.op.child(ns::trt, "OSD");
    if (!e)
        throw SoapFault::sender("ter:InvalidArgs", "", "missing OSD");
    // A missing token is looked up as an empty one and ends in the fault for an unknown display.
    Osd& osd = osdNamed(c, std::string(trim(e.attr("token").value_or(""))));
    Osd changed = osd;
    if (e.child(ns::tt, "TextString")) {
        // A new text replaces the old one whole.
        changed.dateFormat.reset();
        changed.timeFormat.reset();
        changed.plainText.reset();
        changed.fontSize.reset();
        changed.fontColor.reset();
        changed.backgroundColor.reset();
    }
    readOsd(c, e, changed);
    osd = changed;
    c.out.empty("md:SetOSDResponse");
}

void getOsd(Call& c) {
    const Osd& osd = osdNamed(c, c.required(c.op, ns::trt, "OSDToken"));
    c.out.open("md:GetOSDResponse");
    writeOsd(c.out, "md:OSD", osd);
    c.out.close();
}

// Without a ConfigurationToken all displays are listed. With one, just those on that video source
// configuration are; a known configuration without displays gives an empty list, an unknown one a
// fault.
void getOsds(Call& c) {
    const auto token = c.op.childText(ns::trt, "ConfigurationToken");
    if (token && !findToken(c.state.media.videoSourceConfigurations, trim(*token)))
        throw SoapFault::invalidArg("ter:NoConfig", "no such video source configuration");
    c.out.open("md:GetOSDsResponse");
    for (const Osd& o : c.state.media.osds)
        if (!token || o.videoSourceConfigurationToken == trim(*token))
            writeOsd(c.out, "md:OSDs", o);
    c.out.close();
}

void deleteOsd(Call& c) {
    const Osd& osd = osdNamed(c, c.required(c.op, ns::trt, "OSDToken"));
    auto& osds = c.state.media.osds;
    // osdNamed returned an element of this same vector, so the distance from its first element is
    // the index: the third display gives 2. `osd` must not be used after the erase.
    osds.erase(osds.begin() + (&osd - osds.data()));
    c.out.empty("md:DeleteOSDResponse");
}

// The token must name a known configuration, but the answer does not depend on which one it is.
void getOsdOptions(Call& c) {
    if (!findToken(c.state.media.videoSourceConfigurations, c.required(c.op, ns::trt, "ConfigurationToken")))
        throw SoapFault::invalidArg("ter:NoConfig", "no such video source configuration");
    auto& w = c.out;
    w.open("md:GetOSDOptionsResponse").open("md:OSDOptions");
    // Total is the limit that createOsd applies; the numbers per kind are fixed.
    w.open("sch:MaximumNumberOfOSDs")
        .attr("Total", std::to_string(c.state.media.maxOsds))
        .attr("Image", "2")
        .attr("PlainText", "4")
        .attr("Date", "1")
        .attr("Time", "1")
        .attr("DateAndTime", "1")
        .close();
    w.leaf("sch:Type", "Text").leaf("sch:Type", "Image");
    // Taken from the table readOsd checks against, so a new position needs to be added there
    // alone.
    for (auto p : kPositions)
        w.leaf("sch:PositionOption", p);
    w.open("sch:TextOption");
    for (auto t : kTextTypes)
        w.leaf("sch:Type", t);
    w.open("sch:FontSizeRange").leaf("sch:Min", kFontMin).leaf("sch:Max", kFontMax).close();
    for (auto f : {"yyyy-MM-dd", "MM/dd/yyyy", "dd/MM/yyyy"})
        w.leaf("sch:DateFormat", f);
    for (auto f : {"HH:mm:ss", "hh:mm:ss tt"})
        w.leaf("sch:TimeFormat", f);
    const char* kYCbCr = "http://www.onvif.org/ver10/colorspace/YCbCr";
    w.open("sch:FontColor").open("sch:Color");
    w.open("sch:ColorList").attr("X", "235").attr("Y", "128").attr("Z", "128").attr("Colorspace", kYCbCr).close();
    w.open("sch:ColorList").attr("X", "16").attr("Y", "128").attr("Z", "128").attr("Colorspace", kYCbCr).close();
    // The first close ends Color, so that Transparent becomes its sibling inside FontColor.
    w.close().open("sch:Transparent").leaf("sch:Min", 0).leaf("sch:Max", 2).close().close();
    w.open("sch:BackgroundColor").open("sch:Color").open("sch:ColorspaceRange");
    for (auto axis : {"sch:X", "sch:Y", "sch:Z"})
        w.open(axis).leaf("sch:Min", 16.0).leaf("sch:Max", 240.0).close();
    w.leaf("sch:Colorspace", kYCbCr).close().close();
    w.open("sch:Transparent").leaf("sch:Min", 0).leaf("sch:Max", 2).close().close();
    w.close();
    w.open("sch:ImageOption").leaf("sch:ImagePath", "http://127.0.0.1/osd/logo.bmp").close();
    w.close().close();
}

// ---- video encoders -------------------------------------------------------------------------------------------

VideoEncoderConfiguration& encoderNamed(Call& c, std::string_view token) {
    VideoEncoderConfiguration* v = findToken(c.state.media.videoEncoders, token);
    if (!v)
        throw SoapFault::invalidArg("ter:NoConfig", "no video encoder " + std::string(token));
    return *v;
}

void getVideoEncoderConfiguration(Call& c) {
    const auto& v = encoderNamed(c, c.required(c.op, ns::trt, "ConfigurationToken"));
    c.out.open("md:GetVideoEncoderConfigurationResponse");
    writeVideoEncoder(c.out, "md:Configuration", v, useCount(c.state, &Profile::videoEncoder, v.token));
    c.out.close();
}

// Merges a Multicast element into `m`; what is missing stays as it was, and a missing element
// changes nothing. `m` may be partly changed when a fault is thrown, so the callers pass the
// settings of a working copy.
void readMulticast(Call& c, const XmlNode& e, MulticastSettings& m) {
    if (!e)
        return;
    if (const XmlNode address = e.child(ns::tt, "Address")) {
        // An address without a Type is read as IPv4.
        const std::string type(trim(address.childText(ns::tt, "Type").value_or("IPv4")));
        if (type == "IPv4") {
            if (auto v = address.childText(ns::tt, "IPv4Address")) {
                m.ipv4 = trim(*v);
                // Needed because writeMulticast prefers a non-empty IPv6 address: without this the
                // new IPv4 address would be stored but never reported. In the other direction the
                // IPv4 address may stay, since the IPv6 one hides it.
                m.ipv6.clear();
            }
        } else if (type == "IPv6") {
            if (auto v = address.childText(ns::tt, "IPv6Address"))
                m.ipv6 = trim(*v);
        } else {
            throw SoapFault::invalidArg("ter:ConfigModify", "address type " + type);
        }
    }
    if (auto v = c.integer(e, ns::tt, "Port")) {
        if (*v < 0 || *v > 65535)
            throw SoapFault::invalidArg("ter:ConfigModify", "multicast port out of range");
        m.port = *v;
    }
    if (auto v = c.integer(e, ns::tt, "TTL"))
        m.ttl = *v;
    if (auto v = c.boolean(e, ns::tt, "AutoStart"))
        m.autoStart = *v;
}

// A missing value passes, so optional elements can be checked without a test around each call.
// Both ends are allowed. T is deduced from all three arguments unless it is spelled out.
template <class T>
void checkRange(std::optional<T> value, T min, T max, std::string_view what) {
    if (value && (*value < min || *value > max))
        throw SoapFault::invalidArg("ter:ConfigModify", std::string(what) + " out of range");
}

// Merges the request into a copy of the encoder, checks it step by step and stores it at the end,
// so a refused request changes nothing.
void setVideoEncoderConfiguration(Call& c) {
    const XmlNode e = c.op.child(ns::trt, "Configuration");
    if (!e)
        throw SoapFault::sender("ter:InvalidArgs", "", "missing Configuration");
    VideoEncoderConfiguration& stored = encoderNamed(c, trim(e.attr("token").value_or("")));
    VideoEncoderConfiguration v = stored;
    const auto& o = c.state.media.videoEncoderOptions;
    if (auto name = e.childText(ns::tt, "Name"))
        v.name = *name;
    if (auto enc = e.childText(ns::tt, "Encoding")) {
        v.encoding = trim(*enc);
        // The schema's words only; "MJPEG" and the like are refused, as a camera refuses them.
        if (v.encoding != "H264" && v.encoding != "JPEG" && v.encoding != "MPEG4")
            throw SoapFault::invalidArg("ter:ConfigModify", "no encoding " + v.encoding);
        // H264 has no switch in the options and is always accepted, in line with the options
        // reply, which always lists it.
        if ((v.encoding == "JPEG" && !o.jpeg) || (v.encoding == "MPEG4" && !o.mpeg4))
            throw SoapFault::invalidArg("ter:ConfigModify", "encoding " + v.encoding + " not supported");
    }
    if (const XmlNode r = e.child(ns::tt, "Resolution")) {
        // Width and height may come singly; the other one is kept. With 1920x1080 stored, a lone
        // Width of 1280 asks for 1280x1080, and that pair must be on the list.
        v.width = c.integer(r, ns::tt, "Width").value_or(v.width);
        v.height = c.integer(r, ns::tt, "Height").value_or(v.height);
    }
    // Runs on the merged size, so it also applies when the request has no Resolution: the stored
    // size must then be on the list.
    const bool known = std::any_of(o.resolutions.begin(), o.resolutions.end(),
                                   [&](const Resolution& r) { return r.width == v.width && r.height == v.height; });
    if (!known)
        throw SoapFault::invalidArg("ter:ConfigModify", "resolution not supported");
    if (auto q = c.number(e, ns::tt, "Quality")) {
        // double is spelled out so that the bounds are converted to it and need not have that type
        // themselves.
        checkRange<double>(q, o.qualityMin, o.qualityMax, "Quality");
        v.quality = *q;
    }
    if (const XmlNode rc = e.child(ns::tt, "RateControl")) {
        const auto fps = c.integer(rc, ns::tt, "FrameRateLimit");
        const auto interval = c.integer(rc, ns::tt, "EncodingInterval");
        const auto bitrate = c.integer(rc, ns::tt, "BitrateLimit");
        checkRange(fps, o.frameRateMin, o.frameRateMax, "FrameRateLimit");
        checkRange(interval, o.intervalMin, o.intervalMax, "EncodingInterval");
        // The bit rate limits are fixed here, while those for frame rate and interval come from
        // the options.
        checkRange(bitrate, 1, 100000, "BitrateLimit");
        v.frameRateLimit = fps.value_or(v.frameRateLimit);
        v.encodingInterval = interval.value_or(v.encodingInterval);
        v.bitrateLimit = bitrate.value_or(v.bitrateLimit);
    }
    // Both codec blocks have the same form, so one loop reads them, with a pointer to the profile
    // list and one to the field to set. A block is read whatever the encoding is, which lets a
    // client prepare the other codec. The GOP length is shared: if MPEG4 brings 30 and H264 brings
    // 60, H264 is read last and 60 stays.
    for (const auto& [block, profiles, member] :
         {std::tuple{"MPEG4", &o.mpeg4Profiles, &VideoEncoderConfiguration::mpeg4Profile},
          std::tuple{"H264", &o.h264Profiles, &VideoEncoderConfiguration::h264Profile}}) {
        const XmlNode b = e.child(ns::tt, block);
        if (!b)
            continue;
        const auto gov = c.integer(b, ns::tt, "GovLength");
        checkRange(gov, o.govMin, o.govMax, "GovLength");
        if (gov)
            v.govLength = *gov;
        // `block` is a plain character pointer; wrapping it in a string_view compares the text and
        // not the addresses.
        if (auto p = b.childText(ns::tt, std::string_view(block) == "H264" ? "H264Profile" : "Mpeg4Profile")) {
            const std::string profile(trim(*p));
            if (std::find(profiles->begin(), profiles->end(), profile) == profiles->end())
                throw SoapFault::invalidArg("ter:ConfigModify", "profile " + profile + " not supported");
            v.*member = profile;
        }
    }
    readMulticast(c, e.child(ns::tt, "Multicast"), v.multicast);
    if (auto t = e.childText(ns::tt, "SessionTimeout"))
        v.sessionTimeout = trim(*t);
    // The single point where the stored encoder changes; checks that can fault belong above it.
    stored = v;
    c.out.empty("md:SetVideoEncoderConfigurationResponse");
}

// The form for whole numbers, used for the encoder options in this source.
void writeRange(XmlWriter& w, std::string_view qname, int min, int max) {
    w.open(qname).leaf("sch:Min", min).leaf("sch:Max", max).close();
}

// Lists what setVideoEncoderConfiguration accepts, from the same options object. The options hold
// for the whole device: the two optional tokens are checked for existence but do not narrow the
// answer.
void getVideoEncoderConfigurationOptions(Call& c) {
    if (auto token = c.op.childText(ns::trt, "ConfigurationToken"))
        encoderNamed(c, trim(*token));
    if (c.op.child(ns::trt, "ProfileToken"))
        profileOf(c);
    const auto& o = c.state.media.videoEncoderOptions;
    auto& w = c.out;
    w.open("md:GetVideoEncoderConfigurationOptionsResponse").open("md:Options");
    writeRange(w, "sch:QualityRange", o.qualityMin, o.qualityMax);
    // The resolutions are the same for all codecs but must be repeated inside each codec's
    // element, hence the lambda.
    auto resolutions = [&] {
        for (const auto& r : o.resolutions)
            w.open("sch:ResolutionsAvailable").leaf("sch:Width", r.width).leaf("sch:Height", r.height).close();
    };
    // An unsupported codec is left out completely. JPEG has no GOP, so its block carries no
    // GovLength range.
    if (o.jpeg) {
        w.open("sch:JPEG");
        resolutions();
        writeRange(w, "sch:FrameRateRange", o.frameRateMin, o.frameRateMax);
        writeRange(w, "sch:EncodingIntervalRange", o.intervalMin, o.intervalMax);
        w.close();
    }
    if (o.mpeg4) {
        w.open("sch:MPEG4");
        resolutions();
        writeRange(w, "sch:GovLengthRange", o.govMin, o.govMax);
        writeRange(w, "sch:FrameRateRange", o.frameRateMin, o.frameRateMax);
        writeRange(w, "sch:EncodingIntervalRange", o.intervalMin, o.intervalMax);
        for (const auto& p : o.mpeg4Profiles)
            w.leaf("sch:Mpeg4ProfilesSupported", p);
        w.close();
    }
    // Written without a condition, since there is no option that turns H264 off.
    w.open("sch:H264");
    resolutions();
    writeRange(w, "sch:GovLengthRange", o.govMin, o.govMax);
    writeRange(w, "sch:FrameRateRange", o.frameRateMin, o.frameRateMax);
    writeRange(w, "sch:EncodingIntervalRange", o.intervalMin, o.intervalMax);
    for (const auto& p : o.h264Profiles)
        w.leaf("sch:H264ProfilesSupported", p);
    w.close().close().close();
}

void getCompatibleVideoEncoderConfigurations(Call& c) {
    const Profile& p = profileOf(c);
    const VideoSourceConfiguration* source = findToken(c.state.media.videoSourceConfigurations, p.videoSource);
    c.out.open("md:GetCompatibleVideoEncoderConfigurationsResponse");
    // An encoder fits a profile when it encodes the profile's video source, which the token's channel tells.
    for (const auto& v : c.state.media.videoEncoders) {
        // An encoder counts as compatible when some profile already pairs it with this profile's
        // video source. With profiles of source 1 and encoder A, source 1 and encoder B, and
        // source 2 and encoder C, asking for the first gives A and B. If the profile has no known
        // video source, all encoders are listed.
        const bool sameChannel =
            !source || std::any_of(c.state.media.profiles.begin(), c.state.media.profiles.end(), [&](const Profile& q) {
                return q.videoEncoder == v.token && q.videoSource == source->token;
            });
        if (sameChannel)
            writeVideoEncoder(c.out, "md:Configurations", v, useCount(c.state, &Profile::videoEncoder, v.token));
    }
    c.out.close();
}

// ---- audio ----------------------------------------------------------------------------------------------------

void getAudioSources(Call& c) {
    c.out.open("md:GetAudioSourcesResponse");
    for (const auto& a : c.state.media.audioSources)
        c.out.open("md:AudioSources").attr("token", a.token).leaf("sch:Channels", a.channels).close();
    c.out.close();
}

// The audio counterpart of encoderNamed: a reference to the stored encoder, or a fault.
AudioEncoderConfiguration& audioEncoderNamed(Call& c, std::string_view token) {
    AudioEncoderConfiguration* a = findToken(c.state.media.audioEncoders, token);
    if (!a)
        throw SoapFault::invalidArg("ter:NoConfig", "no audio encoder " + std::string(token));
    return *a;
}

void getAudioEncoderConfiguration(Call& c) {
    const auto& a = audioEncoderNamed(c, c.required(c.op, ns::trt, "ConfigurationToken"));
    c.out.open("md:GetAudioEncoderConfigurationResponse");
    writeAudioEncoder(c.out, "md:Configuration", a, useCount(c.state, &Profile::audioEncoder, a.token));
    c.out.close();
}

void getAudioEncoderConfigurations(Call& c) {
    c.out.open("md:GetAudioEncoderConfigurationsResponse");
    for (const auto& a : c.state.media.audioEncoders)
        writeAudioEncoder(c.out, "md:Configurations", a, useCount(c.state, &Profile::audioEncoder, a.token));
    c.out.close();
}

// Follows the same pattern as the video setter: copy, merge, check, store. The checks run after
// the merge because the allowed rates depend on the encoding.
void setAudioEncoderConfiguration(Call& c) {
    const XmlNode e = c.op.child(ns::trt, "Configuration");
    if (!e)
        throw SoapFault::sender("ter:InvalidArgs", "", "missing Configuration");
    AudioEncoderConfiguration& stored = audioEncoderNamed(c, trim(e.attr("token").value_or("")));
    AudioEncoderConfiguration a = stored;
    if (auto name = e.childText(ns::tt, "Name"))
        a.name = *name;
    if (auto enc = e.childText(ns::tt, "Encoding"))
        a.encoding = trim(*enc);
    a.bitrate = c.integer(e, ns::tt, "Bitrate").value_or(a.bitrate);
    a.sampleRate = c.integer(e, ns::tt, "SampleRate").value_or(a.sampleRate);
    const auto& options = c.state.media.audioEncoderOptions;
    // The first entry for the encoding decides, so the rates of one encoding belong in a single
    // entry.
    const auto option =
        std::find_if(options.begin(), options.end(), [&](const auto& o) { return o.encoding == a.encoding; });
    if (option == options.end())
        throw SoapFault::invalidArg("ter:ConfigModify", "no audio encoding " + a.encoding);
    auto has = [](const std::vector<int>& list, int v) { return std::find(list.begin(), list.end(), v) != list.end(); };
    // Both rates are checked even when the request gives neither. A client that changes just the
    // encoding gets a fault if the stored bit rate is not on the new encoding's list, and has to
    // send fitting rates along.
    if (!has(option->bitrates, a.bitrate) || !has(option->sampleRates, a.sampleRate))
        throw SoapFault::invalidArg("ter:ConfigModify", "bit rate or sample rate not supported");
    readMulticast(c, e.child(ns::tt, "Multicast"), a.multicast);
    if (auto t = e.childText(ns::tt, "SessionTimeout"))
        a.sessionTimeout = trim(*t);
    // Reached after the last check, so a fault above leaves the stored encoder unchanged.
    stored = a;
    c.out.empty("md:SetAudioEncoderConfigurationResponse");
}

// As with video, the tokens are checked but the answer covers the whole device.
void getAudioEncoderConfigurationOptions(Call& c) {
    if (auto token = c.op.childText(ns::trt, "ConfigurationToken"))
        audioEncoderNamed(c, trim(*token));
    if (c.op.child(ns::trt, "ProfileToken"))
        profileOf(c);
    // Two levels share the name Options: the md one wraps the answer, and inside it there is one
    // sch element per encoding.
    c.out.open("md:GetAudioEncoderConfigurationOptionsResponse").open("md:Options");
    for (const auto& o : c.state.media.audioEncoderOptions) {
        c.out.open("sch:Options").leaf("sch:Encoding", o.encoding).open("sch:BitrateList");
        for (int b : o.bitrates)
            c.out.leaf("sch:Items", b);
        c.out.close().open("sch:SampleRateList");
        for (int s : o.sampleRates)
            c.out.leaf("sch:Items", s);
        // Ends the sample rate list and then the entry of this encoding.
        c.out.close().close();
    }
    c.out.close().close();
}

}  // namespace

// Connects operation names to the handlers above, which are private to this source. A new handler
// needs a row here before it can be called, and the name must match the operation's element name
// exactly.
std::vector<Operation> mediaOperations() {
    return {
        {ns::trt, "GetProfiles", getProfiles},
        {ns::trt, "GetProfile", getProfile},
        {ns::trt, "AddVideoEncoderConfiguration", addVideoEncoderConfiguration},
        {ns::trt, "GetStreamUri", getStreamUri},
        {ns::trt, "GetSnapshotUri", getSnapshotUri},
        {ns::trt, "StartMulticastStreaming", startMulticastStreaming},
        {ns::trt, "StopMulticastStreaming", stopMulticastStreaming},
        {ns::trt, "GetMetadataConfigurations", getMetadataConfigurations},
        {ns::trt, "CreateOSD", createOsd},
        {ns::trt, "SetOSD", setOsd},
        {ns::trt, "GetOSD", getOsd},
        {ns::trt, "GetOSDs", getOsds},
        {ns::trt, "DeleteOSD", deleteOsd},
        {ns::trt, "GetOSDOptions", getOsdOptions},
        {ns::trt, "GetVideoEncoderConfiguration", getVideoEncoderConfiguration},
        {ns::trt, "SetVideoEncoderConfiguration", setVideoEncoderConfiguration},
        {ns::trt, "GetVideoEncoderConfigurationOptions", getVideoEncoderConfigurationOptions},
        {ns::trt, "GetCompatibleVideoEncoderConfigurations", getCompatibleVideoEncoderConfigurations},
        {ns::trt, "GetAudioSources", getAudioSources},
        {ns::trt, "GetAudioEncoderConfiguration", getAudioEncoderConfiguration},
        {ns::trt, "GetAudioEncoderConfigurations", getAudioEncoderConfigurations},
        {ns::trt, "SetAudioEncoderConfiguration", setAudioEncoderConfiguration},
        {ns::trt, "GetAudioEncoderConfigurationOptions", getAudioEncoderConfigurationOptions},
    };
}

}  // namespace xlsim
