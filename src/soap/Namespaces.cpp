#include "soap/Namespaces.h"

namespace Quelto::SOAPFramework {

const NamespaceTable& soap11Namespaces() {
    static const NamespaceTable table{{"s1", ns::kSoap11Envelope}, {"sc1", ns::kSoap11Encoding}};
    return table;
}

const NamespaceTable& soap12Namespaces() {
    static const NamespaceTable table{{"s", ns::kSoap12Envelope}, {"sc", ns::kSoap12Encoding}};
    return table;
}

}  // namespace Quelto::SOAPFramework
