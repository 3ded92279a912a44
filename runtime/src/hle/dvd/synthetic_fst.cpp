// Builds the synthetic FST image in the console's format.
#include "hle/dvd/synthetic_fst.h"

#include <algorithm>
#include <stdexcept>

namespace DvdFstContract {
namespace {
// Builds a file-table image from registered host files. A map keyed by lower-cased path removes
// duplicates, a tree groups the paths by component, and a depth-first walk numbers the entries
// before names and entries are written out big-endian. Entries, names and name offsets run in
// parallel, so number i means the same entry in each. The path functions supply the canonical
// spelling and the key under which the index stores it.
void StoreBig32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  bytes[at] = static_cast<uint8_t>(value >> 24);
  bytes[at + 1] = static_cast<uint8_t>(value >> 16);
  bytes[at + 2] = static_cast<uint8_t>(value >> 8);
  bytes[at + 3] = static_cast<uint8_t>(value);
}

// The root already ends in a slash, so the usual join would give "//name".
std::string ChildPath(const std::string& parentPath, const std::string& name) {
  return parentPath == "/" ? "/" + name : parentPath + "/" + name;
}

// A winning input file and its canonical disc path.
struct Registration {
  // Points into the vector passed to BuildImage, which must outlive the tree.
  const RegisteredFile* file;
  std::string discPath;
};

// Paths that differ only in case share nodes, because children are keyed in lower case. A
// directory keeps the spelling of the first path, in key order, that creates it.
Detail::TreeNode BuildTree(const std::map<std::string, Registration>& registrations) {
  Detail::TreeNode root;
  for (const auto& [key, registration] : registrations) {
    Detail::TreeNode* node = &root;
    const std::vector<std::string> components = Detail::Components(registration.discPath);
    for (const std::string& component : components) {
      auto [it, inserted] = node->children.try_emplace(LowerAscii(component));
      if (inserted) {
        it->second = std::make_unique<Detail::TreeNode>();
        it->second->name = component;
      }
      node = it->second.get();
    }
    // back() needs at least one component, which holds because BuildImage refuses the root path.
    node->name = components.back();
    node->file = registration.file;
  }
  return root;
}

// Stores each name with a terminating zero and records where it starts. After the root's single
// zero byte, "a" and "bc" get offsets 1 and 3, and the table ends at 6 bytes.
std::vector<uint8_t> BuildNameTable(const std::vector<std::string>& names, std::vector<uint32_t>& nameOffsets) {
  std::vector<uint8_t> table(1, 0);  // the root's empty name
  nameOffsets.assign(names.size(), 0);
  for (size_t i = 1; i < names.size(); ++i) {
    // The limit applies to where a name starts, so the last name may run past it.
    if (table.size() > kMaxNameOffset) {
      throw std::runtime_error("DVD FST name table exceeds the Wii 24-bit offset limit");
    }
    nameOffsets[i] = static_cast<uint32_t>(table.size());
    table.insert(table.end(), names[i].begin(), names[i].end());
    table.push_back(0);
  }
  return table;
}

// Whether `path` is in canonical form already, as most registered paths are.
bool IsCanonical(std::string_view path) {
  if (path.empty() || path[0] != '/') return false;
  if (path.size() == 1) return true;
  // The `<=` catches a trailing slash: for "/a/" the last pass starts at 3, finds an empty
  // component and returns false.
  for (size_t start = 1; start <= path.size();) {
    const size_t end = std::min(path.find('/', start), path.size());
    const std::string_view component = path.substr(start, end - start);
    if (component.empty() || component == "." || component == ".." ||
        component.find('\\') != std::string_view::npos) {
      return false;
    }
    start = end + 1;
  }
  return true;
}
}  // namespace

std::string CanonicalizePath(std::string_view path) {
  if (IsCanonical(path)) return std::string(path);
  // These views point into `path` and are joined only at the end. The text "a/./b/../c" collects a
  // and b, drops b at "..", adds c and gives "/a/c".
  std::vector<std::string_view> collected;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view component = path.substr(start, end - start);
    if (component == "..") {
      if (!collected.empty()) collected.pop_back();
    } else if (!component.empty() && component != ".") {
      collected.push_back(component);
    }
    start = end + 1;
  }
  if (collected.empty()) return "/";
  std::string result;
  for (const std::string_view component : collected) {
    result += '/';
    result += component;
  }
  return result;
}

std::string LowerAscii(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lowered;
}

std::string LookupKey(std::string_view path) { return LowerAscii(CanonicalizePath(path)); }

namespace Detail {
std::vector<std::string> Components(const std::string& canonicalPath) {
  std::vector<std::string> components;
  if (canonicalPath.size() <= 1) return components;
  size_t start = 1;
  while (true) {
    const size_t end = canonicalPath.find('/', start);
    components.push_back(canonicalPath.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return components;
}

// A directory's descendants take the numbers right after its own. With files /a/x and /b, a is
// entry 1 with next 3, x is 2 with next 3, and b is 3 with next 4.
uint32_t EmitTree(const TreeNode& node, uint32_t parent, const std::string& nodePath, Image& image,
                  std::vector<std::string>& names) {
  for (const auto& [key, child] : node.children) {
    const std::string path = ChildPath(nodePath, child->name);
    const uint32_t number = static_cast<uint32_t>(image.entries.size());
    if (!child->children.empty()) {
      // Files registered at both /a and /a/b end up here, since the node for a then has a file and
      // a child.
      if (child->file) throw std::runtime_error("DVD FST path is both a file and a directory: " + path);
      image.entries.push_back({{}, path, 0, 0, parent, 0, true});
      names.push_back(child->name);
      // The hint affects speed only. With siblings a and a-b, /a/x is emitted before /a-b although
      // /a-b sorts first, and the map still orders them properly.
      image.index.emplace_hint(image.index.end(), LowerAscii(path), static_cast<int32_t>(number));
      const uint32_t next = EmitTree(*child, number, path, image, names);
      // Known only after the recursion, and set through the number because the recursion may
      // reallocate the entries and leave a held reference dangling.
      image.entries[number].next = next;
    } else {
      // BuildTree gives every leaf a file, so this can only trip for a tree made in another way.
      if (!child->file) throw std::runtime_error("DVD FST contains an empty implicit node: " + path);
      image.entries.push_back(
          {child->file->hostPath, path, child->file->size, child->file->wordOffset, parent, number + 1, false});
      names.push_back(child->name);
      image.index.emplace_hint(image.index.end(), LowerAscii(path), static_cast<int32_t>(number));
    }
  }
  return static_cast<uint32_t>(image.entries.size());
}

void CheckEntryCount(uint64_t count) {
  if (count > kMaxEntryCount) throw std::runtime_error("DVD FST contains too many entries");
}
}  // namespace Detail

Image BuildImage(const std::vector<RegisteredFile>& files) {
  std::map<std::string, Registration> registrations;
  for (const RegisteredFile& file : files) {
    std::string discPath = CanonicalizePath(file.discPath);
    if (discPath == "/") throw std::runtime_error("DVD FST cannot register the root as a file");
    std::string key = LowerAscii(discPath);
    // The last file registered under a key wins, and its spelling of the path is the one kept.
    registrations.insert_or_assign(std::move(key), Registration{&file, std::move(discPath)});
  }
  const Detail::TreeNode root = BuildTree(registrations);

  Image image;
  image.entries.push_back({{}, "/", 0, 0, 0, 0, true});
  image.index.emplace("/", 0);
  // One empty name for the root keeps names in step with entries.
  std::vector<std::string> names(1);
  // The right side of the assignment is evaluated first, so entries[0] is looked up after EmitTree
  // has finished growing the vector.
  image.entries[0].next = Detail::EmitTree(root, 0, "/", image, names);

  const uint64_t count = image.entries.size();
  Detail::CheckEntryCount(count);
  std::vector<uint32_t> nameOffsets;
  const std::vector<uint8_t> nameTable = BuildNameTable(names, nameOffsets);

  const size_t tableStart = kEntryBytes * count;
  image.bytes.assign(tableStart + nameTable.size(), 0);
  for (size_t i = 0; i < count; ++i) {
    const IndexedEntry& entry = image.entries[i];
    const size_t at = kEntryBytes * i;
    // The directory flag sits above the 24-bit name offset, which BuildNameTable keeps from
    // reaching it. The other two words are parent and next for a directory, but disc word offset
    // and size for a file.
    StoreBig32(image.bytes, at, (entry.directory ? 0x01000000u : 0u) | nameOffsets[i]);
    StoreBig32(image.bytes, at + 4, entry.directory ? entry.parent : entry.wordOffset);
    StoreBig32(image.bytes, at + 8, entry.directory ? entry.next : entry.size);
  }
  std::copy(nameTable.begin(), nameTable.end(), image.bytes.begin() + static_cast<std::ptrdiff_t>(tableStart));
  return image;
}
}  // namespace DvdFstContract
