// The Nif importer on arbitrary file bytes.

#include "import_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return ImportFuzz::Run(ImportKind::Nif, data, size);
}
