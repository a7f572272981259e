#include "soap/SOAPXmlTree.h"

#include <gtest/gtest.h>

TEST(SOAPXmlTree, Smoke) { Quelto::SOAPFramework::CSOAPXmlTree tree; }
