// The SOAP framework's result codes: 0 for success, negative for failures.
#pragma once

namespace Quelto::SOAPFramework {

// Paths and the tree. The XML parser's errors are mapped into -100..-82.
enum TreeResult : int {
    kTreeOk = 0,
    kBadCreateIndex = -184,
    kBadIndex = -185,
    kBadAttribute = -186,
    kEmptyStep = -187,
    kStepAfterEnd = -188,
    kBadStart = -189,
    kNoMatch = -190,
    kEmptyPath = -191,
    kUriRegistered = -192,
    kEmptyUri = -193,
    kPrefixRegistered = -194,
    kEmptyPrefix = -195,
    kNotTheRoot = -196,
    kPrefixUnknown = -197,
    kPrefixUndeclared = -198,
    kBufferTooSmall = -199,
    kNoDocument = -200,
};

// The envelope.
enum MessageResult : int {
    kMessageOk = 0,
    kNotFound = -1,
    kNullText = -292,
    kBadPart = -293,
    kNoBodyChild = -294,
    kBadVersion = -296,
    kNoHeader = -297,
    kSkeletonFailed = -298,
    kNoEnvelope = -299,
};

}  // namespace Quelto::SOAPFramework
