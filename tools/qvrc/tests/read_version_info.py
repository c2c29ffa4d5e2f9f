# Reads the version resource of a PE module with pefile, an independent
# reader of the format, and prints what it found, one fact a line:
#   raw <hex of the RT_VERSION resource's bytes>
#   fixed <FileVersionMS> <FileVersionLS> <ProductVersionMS> <ProductVersionLS> <FileFlags> <FileOS> <FileType> <FileSubtype>
#   string <table> <key>=<value>          (UTF-8)
#   var <key> <its value's length in bytes> <its last WORD pair>  (pefile keeps the last pair only)
# Exit status 3 when pefile is not installed.
import sys

try:
    import pefile
except ImportError:
    sys.exit(3)

pe = pefile.PE(sys.argv[1])
for entry in pe.DIRECTORY_ENTRY_RESOURCE.entries:
    if entry.id != pefile.RESOURCE_TYPE["RT_VERSION"]:
        continue
    for name in entry.directory.entries:
        for language in name.directory.entries:
            data = language.data.struct
            print("raw", pe.get_data(data.OffsetToData, data.Size).hex())
fixed = pe.VS_FIXEDFILEINFO[0]
print("fixed", *("%08x" % v for v in (fixed.FileVersionMS, fixed.FileVersionLS, fixed.ProductVersionMS,
                                      fixed.ProductVersionLS, fixed.FileFlags, fixed.FileOS, fixed.FileType,
                                      fixed.FileSubtype)))
for info in pe.FileInfo[0]:
    if info.Key == b"StringFileInfo":
        for table in info.StringTable:
            for key, value in table.entries.items():
                print("string", table.LangID.decode(), key.decode() + "=" + value.decode())
    elif info.Key == b"VarFileInfo":
        for var in info.Var:
            for key, value in var.entry.items():
                print("var", key.decode(), var.ValueLength, value)
