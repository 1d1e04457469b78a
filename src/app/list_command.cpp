/*
 * Prints the catalog of one disk image. RunList takes the format from the image's name, opens the
 * file and then the image in it, and hands the catalog to CatalogText, which lays it out as text.
 * The first step that fails ends the run with a message and status 1, so no part of a catalog is
 * printed for an image that did not open. Catalog::prodos picks the type table, the column titles
 * and the unit.
 */
#include "app/list_command.h"

#include <cstdio>

#include "app/disk_output.h"
#include "disk/disk_image.h"

namespace kpx {
namespace {

struct TypeName {
  uint8_t type;
  const char* name;
};

// ProDOS file types by their usual names.
constexpr TypeName kProdosTypes[] = {
    {0x00, "NON"}, {0x01, "BAD"}, {0x04, "TXT"}, {0x06, "BIN"}, {0x08, "FOT"}, {0x0F, "DIR"},
    {0x19, "ADB"}, {0x1A, "AWP"}, {0x1B, "ASP"}, {0xB3, "S16"}, {0xC0, "PNT"}, {0xC1, "PIC"},
    {0xE0, "LBR"}, {0xEF, "PAS"}, {0xF0, "CMD"}, {0xFA, "INT"}, {0xFB, "IVR"}, {0xFC, "BAS"},
    {0xFD, "VAR"}, {0xFE, "REL"}, {0xFF, "SYS"},
};

// DOS 3.3 types (the catalog's T, I, A, B, S, R, A and B) by their usual names.
constexpr TypeName kDosTypes[] = {
    {0x00, "TXT"}, {0x01, "INT"}, {0x02, "BAS"}, {0x04, "BIN"},
    {0x08, "S"},   {0x10, "REL"}, {0x20, "A"},   {0x40, "B"},
};

template <size_t N>
const char* NameOf(const TypeName (&table)[N], uint8_t type) {
  for (const TypeName& t : table) {
    if (t.type == type) return t.name;
  }
  return "???";
}

constexpr const char* kListUsage = "Usage: kpx --list IMAGE (.po, .hdv, .2mg, .dsk or .do)\n";

}  // namespace

std::string CatalogText(const Catalog& c) {
  std::string text;
  char line[160];
  const char* unit = c.prodos ? "blocks" : "sectors";
  if (c.prodos) {
    std::snprintf(line, sizeof line, "/%s: ProDOS volume of %u blocks\n", c.volume.c_str(),
                  c.totalUnits);
  } else {
    std::snprintf(line, sizeof line, "DOS 3.3 disk, volume %s, %u sectors\n", c.volume.c_str(),
                  c.totalUnits);
  }
  text += line;
  std::snprintf(line, sizeof line, "%-32s %-8s %-5s %8s %7s\n", "NAME", "TYPE",
                c.prodos ? "AUX" : "ADDR", "BYTES", c.prodos ? "BLOCKS" : "SECTORS");
  text += line;
  for (const CatalogEntry& e : c.entries) {
    // The path must hold at least its leading character, which is dropped here: substr(1) throws
    // on an empty string.
    const std::string name = e.path.substr(1) + (e.folder ? "/" : "");
    const char* type = c.prodos ? NameOf(kProdosTypes, e.type) : NameOf(kDosTypes, e.type);
    // Three letters, a space, "$", two digits and two spaces make 9 characters, as "%-8s " does in
    // the title line; change both together.
    std::snprintf(line, sizeof line, "%-32s %-3s $%02X  $%04X %8u %7u%s\n", name.c_str(), type,
                  e.type, e.aux, e.size, e.units, e.locked ? "  locked" : "");
    text += line;
  }
  std::snprintf(line, sizeof line, "%u %s free of %u\n", c.freeUnits, unit, c.totalUnits);
  return text + line;
}

int RunList(const std::vector<std::string>& args, Conversion& run) {
  if (args.size() != 3) {
    run.err.Print("%s", kListUsage);
    return 1;
  }
  const std::string& name = args[2];
  const std::optional<DiskFormat> format = DiskFormatOf(name);
  if (!format) {
    run.err.Print("kpx: %s: a disk image is named .po, .hdv, .2mg, .dsk or .do\n", name.c_str());
    return 1;
  }
  ImageFile file = OpenImageFile(run.files, name, *format);
  // With a reason filled in here, an empty reason alone means that there is a file for OpenImage
  // to read.
  if (!file.file && file.reason.empty()) file.reason = "no such file";
  DiskImage image;
  const std::string reason = file.reason.empty() ? OpenImage(image, *format, file) : file.reason;
  if (!reason.empty()) {
    run.err.Print("kpx: %s: %s\n", name.c_str(), reason.c_str());
    return 1;
  }
  run.err.Write(CatalogText(image.List()));
  return 0;
}

}  // namespace kpx
