#!/usr/bin/env python3
# The lifetime check over a small tree that declares classes closed before destruction in every form the code
# uses: it must name each one that lacks XL_CLOSED_BY_DELETE, and no other. Usage: closed-by-delete-test.py CHECK.
import os
import subprocess
import sys
import tempfile

TREE = {
    "src/Base.h": """
namespace RPC {
class CClosedBeforeDestruction;
// class CInComment : public CClosedBeforeDestruction {};
class CKept final : public CClosedBeforeDestruction {
    XL_CLOSED_BY_DELETE(CKept) = default;
};
class CSource : public RPC::CClosedBeforeDestruction {
    XL_CLOSED_BY_DELETE(CSource);
};
}  // namespace RPC
""",
    "src/Forms.h": """
namespace RPC::Kit {
template <class Camera>
class CAcrossLines
    : public CSource
{
};
class XL_BASE_API CExported : public CSource {};
class [[nodiscard]] CAttributed : public CSource {};
class alignas(64) CAligned final : public CSource {};
struct COuter {
    class CNested;
};
class COuter::CNested final : public CSource, public std::enable_shared_from_this<COuter::CNested> {};
template <class T>
class CSpecialised;
template <>
class CSpecialised<int> : public RPC::CSource {};
class CTemplateArgumentFirst : public TBase<std::pair<int, long>, decltype(sizeof(int))>, public CSource {};
using Source = RPC::CSource;
typedef CSource LegacySource;
class CThroughAlias final : public Source {};
class CThroughTypedef final : public LegacySource {};
class CDeep : public CAcrossLines<int> {
    XL_CLOSED_BY_DELETE(CDeep);
};
class CDeeper final : public CDeep {};
class CUnrelated : public TPair<int, CSource> {};
enum class Kind : int { a, b };
}  // namespace RPC::Kit
""",
    "tests/Held.cpp": """
namespace {
class CFixture final : public RPC::CSource {
    const char* m_text = "{ class CInString : public CSource {";
};
}  // namespace
""",
}

MISSING = ["CAcrossLines", "CAligned", "CAttributed", "CDeeper", "CExported", "CFixture", "CNested", "CSpecialised",
           "CTemplateArgumentFirst", "CThroughAlias", "CThroughTypedef"]


def main(check):
    with tempfile.TemporaryDirectory() as root:
        for path, text in TREE.items():
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            with open(os.path.join(root, path), "w", encoding="utf-8") as out:
                out.write(text)
        run = subprocess.run([sys.executable, check, root, "src", "tests"], capture_output=True, text=True)
    named = sorted(line.split(": ")[1].split()[0] for line in run.stdout.splitlines() if ": " in line)
    if run.returncode == 1 and named == MISSING:
        return 0
    print(run.stdout + run.stderr)
    print(f"exit {run.returncode}; named {named}; expected {MISSING}")
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
