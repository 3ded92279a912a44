/*
 * Loads mod folders built in temporary directories and checks the patch set, the save redirect and
 * the stderr log that come out. RiivoLoadPatchSet reads a root's documents, drops those that do
 * not fit the game, settles the options, generates patches and turns their external paths into
 * mappings to existing host paths. The redirect is passed in and out, so a value set by one load
 * carries into the next. Other cases bound the work for large documents, and the last ones cover
 * the list of overlay roots.
 */
#include "hle/mods/riivolution_patch_set.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <thread>

#include "hle/mods/overlay_roots.h"
#include "hle/mods/riivolution_host_paths.h"
#include "support/allocated_bytes.h"
#include "support/substring_count.h"
#include "support/temp_folder.h"

namespace {
namespace fs = std::filesystem;
using RuntimeRiivolution::MappingKind::kFile;
using RuntimeRiivolution::MappingKind::kFolder;
using RuntimeRiivolution::MappingKind::kFolderByName;
using RuntimeRiivolution::Overlay;
using RuntimeRiivolution::PatchSet;
using RuntimeRiivolution::PatchSetInputs;
using RuntimeRiivolution::SaveRedirect;
using testing::EndsWith;
using testing::HasSubstr;

void WriteFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// One option with one choice, on by default, refers to patch p, so the given body is active unless
// a config file or selection turns it off.
std::string Document(const std::string& id, const std::string& body) {
  return "<wiidisc version=\"1\">" + id + "<options><section name=\"S\"><option id=\"o\" name=\"O\" default=\"1\">"
         "<choice name=\"on\"><patch id=\"p\"/></choice></option></section></options><patch id=\"p\">" + body +
         "</patch></wiidisc>";
}

// The inputs describe disc 0, revision 0 of SQVP01, with no mod document and no selections. Load
// does not clear redirect, so a test that loads twice must reset it when it wants a new one.
class PatchSetLoad : public testing::Test {
 protected:
  PatchSetInputs inputs{"SQVP01", uint8_t{0}, uint16_t{0}, "", {}};
  std::optional<SaveRedirect> redirect;
  test_support::TempFolder temp;
  fs::path root = temp / "mod";

  std::optional<PatchSet> Load(std::string* log = nullptr) {
    testing::internal::CaptureStderr();
    std::optional<PatchSet> set = RuntimeRiivolution::RiivoLoadPatchSet(root, inputs, redirect);
    const std::string text = testing::internal::GetCapturedStderr();
    if (log != nullptr) *log = text;
    return set;
  }
};

TEST_F(PatchSetLoad, MapsFilesAndFoldersBelowTheRoot) {
  WriteFile(root / "files/a.bin", "a");
  WriteFile(root / "riivolution/new/n.bin", "n");
  WriteFile(root / "byname/x.bin", "x");
  // Eight entries give three mappings. Skipped are the file entry that points to a folder, the
  // missing host path, the file entry without a disc path, the folder entry that points to a file,
  // and the path that climbs above its base. Paths without a leading slash start in the
  // riivolution folder, the others at the root.
  WriteFile(root / "riivolution/p.xml",
            Document("<id game=\"SQV\" disc=\"0\"/>",
                     "<file disc=\"/a.bin\" external=\"/files/a.bin\"/><file disc=\"/n\" external=\"new\"/>"
                     "<file disc=\"/m\" external=\"missing\"/><file external=\"new/n.bin\"/>"
                     "<folder disc=\"/d\" external=\"new\" create=\"yes\" recursive=\"no\"/>"
                     "<folder external=\"/byname\"/><folder disc=\"/f\" external=\"/files/a.bin\"/>"
                     "<file disc=\"/up\" external=\"../x\"/>"));
  std::string log;
  const std::optional<PatchSet> set = Load(&log);
  ASSERT_TRUE(set);
  ASSERT_EQ(set->mappings.size(), 3u) << log;
  EXPECT_EQ(set->mappings[0].kind, kFile);
  EXPECT_EQ(set->mappings[0].discPath, "/a.bin");
  EXPECT_EQ(set->mappings[0].hostPath, root / "files/a.bin");
  EXPECT_EQ(set->mappings[1].kind, kFolder);
  EXPECT_TRUE(set->mappings[1].create);
  EXPECT_FALSE(set->mappings[1].recursive);
  EXPECT_EQ(set->mappings[2].kind, kFolderByName);
  EXPECT_EQ(set->skippedMappings, 5u);
  EXPECT_THAT(log, HasSubstr("p.xml: 1 active patch(es), 3 mapping(s)\n"));
  EXPECT_THAT(log, HasSubstr("[riivolution] " + root.string() + ": skipped 5 mapping(s) whose external path"));
}

TEST_F(PatchSetLoad, LinksOutOfTheRootAreNotServed) {
  WriteFile(temp / "outside/secret.bin", "s");
  fs::create_directories(root / "riivolution");
  // A link is judged by where it leads: the linked file, the linked folder and the file reached
  // through that folder leave the root and are skipped, while inner_link.bin resolves to a file
  // inside it and is mapped.
  fs::create_symlink(temp / "outside/secret.bin", root / "link.bin");
  fs::create_directory_symlink(temp / "outside", root / "linkdir");
  WriteFile(root / "inside.bin", "i");
  fs::create_symlink(root / "inside.bin", root / "inner_link.bin");
  WriteFile(root / "riivolution/p.xml",
            Document("", "<file disc=\"/a\" external=\"/link.bin\"/><folder disc=\"/d\" external=\"/linkdir\"/>"
                         "<file disc=\"/b\" external=\"/linkdir/secret.bin\"/>"
                         "<file disc=\"/c\" external=\"/inner_link.bin\"/>"));
  const std::optional<PatchSet> set = Load();
  ASSERT_TRUE(set);
  ASSERT_EQ(set->mappings.size(), 1u);
  EXPECT_EQ(set->mappings[0].discPath, "/c");
  EXPECT_EQ(set->skippedMappings, 3u);
}

TEST_F(PatchSetLoad, DocumentsAreCheckedAgainstGameDiscAndRevision) {
  // b.xml fails on its disc number and A.xml on the fourth character of the ID; A.xml is reported
  // first though it is written second. c.XML is passed over without a log line because of its
  // upper-case extension, and d.xml is reported but does not end the load.
  WriteFile(root / "riivolution/b.xml", Document("<id game=\"SQVP\" disc=\"1\"/>", ""));
  WriteFile(root / "riivolution/A.xml", Document("<id game=\"SQVE\"/>", ""));
  WriteFile(root / "riivolution/c.XML", Document("", ""));
  WriteFile(root / "riivolution/d.xml", "<wiidisc version=\"2\"/>");
  WriteFile(root / "riivolution/e.xml", Document("<id game=\"SQV\" disc=\"0\" version=\"0\"/>", ""));
  std::string log;
  ASSERT_TRUE(Load(&log));
  const std::string a = (root / "riivolution/A.xml").string();
  const std::string b = (root / "riivolution/b.xml").string();
  EXPECT_LT(log.find(a + ": not valid for SQVP01, skipped"), log.find(b + ": not valid for SQVP01, skipped"));
  EXPECT_THAT(log, HasSubstr("d.xml is not a valid Riivolution XML (version 1 wiidisc); ignoring it"));
  EXPECT_THAT(log, HasSubstr("e.xml: 1 active patch(es), 0 mapping(s)"));
  EXPECT_THAT(log, testing::Not(HasSubstr("c.XML")));
}

TEST_F(PatchSetLoad, OversizedDocumentsAreNotRead) {
  // One byte over the limit is enough for refusal, and the load still returns a set, without this
  // document.
  WriteFile(root / "riivolution/big.xml", std::string(RuntimeRiivolution::kMaxDocumentBytes + 1, ' '));
  std::string log;
  ASSERT_TRUE(Load(&log));
  EXPECT_THAT(log, HasSubstr("WARNING: cannot read " + (root / "riivolution/big.xml").string()));
}

std::string Repeated(const std::string& unit, size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) text += unit;
  return text;
}

std::string Params(size_t count) {
  std::string params;
  for (size_t i = 0; i < count; ++i) params += "<param name=\"n" + std::to_string(i) + "\" value=\"v\"/>";
  return params;
}

// Patch documents whose parameters or texts multiply: what generating their patches spends, and what loading them
// allocates (the host paths of every mapping included), is bounded by a multiple of the document.
constexpr size_t kWorkPerDocumentByte = 64;
constexpr size_t kAllocatedBytesPerDocumentByte = 256;

TEST_F(PatchSetLoad, ParametersAreSharedByTheReferencesThatInheritThem) {
  // If the references held copies of the inherited parameters, 2000 times 2000 would make 4
  // million entries. The document has about 90 KB, so the limit below allows some 23 MB, far too
  // little for that.
  const size_t kCount = 2000;
  const std::string document =
      "<wiidisc version=\"1\"><options><section name=\"S\"><option id=\"o\" name=\"O\" default=\"1\">" +
      Params(kCount) + "<choice name=\"on\">" + Repeated("<patch id=\"p\"/>", kCount - 1) +
      "<patch id=\"p\"><param name=\"n7\" value=\"b\"/></patch></choice></option></section></options>"
      "<patch id=\"p\"><file disc=\"/a\" external=\"{$n7}\"/></patch></wiidisc>";
  WriteFile(root / "riivolution/p.xml", document);
  WriteFile(root / "riivolution/v", "v");
  WriteFile(root / "riivolution/b", "b");
  std::string log;
  test_support::AllocatedBytes allocated;
  const std::optional<PatchSet> set = Load(&log);
  EXPECT_LE(allocated.Count(), kAllocatedBytesPerDocumentByte * document.size());
  ASSERT_TRUE(set);
  ASSERT_EQ(set->mappings.size(), kCount) << log;
  // The macro gives v where the value is inherited and b in the last reference, so both host files
  // have to exist or their mappings would be skipped. The repeated disc path /a is not merged.
  EXPECT_EQ(set->mappings.front().hostPath, root / "riivolution/v");
  EXPECT_EQ(set->mappings.back().hostPath, root / "riivolution/b") << "the reference's own value wins";
}

TEST_F(PatchSetLoad, MacrosAreFilledInOnePassOverTheText) {
  const size_t kParams = 100000;
  // This makes 349525 macro openings, almost 1 MiB, that match no parameter. Testing 100000 names
  // at each would take about 35 billion comparisons, far beyond the limit of 64 units per document
  // byte. The real macros on both sides show that expansion still works before and after them.
  const std::string text = Repeated("{$x", (1 << 20) / 3);
  const std::string external = "{$n1}" + text + "/{$n" + std::to_string(kParams - 1) + "}";
  const std::string document =
      "<wiidisc version=\"1\"><options><section name=\"S\"><option id=\"o\" name=\"O\" default=\"1\">" +
      Params(kParams) + "<choice name=\"on\"><patch id=\"p\"/></choice></option></section></options>"
      "<patch id=\"p\"><file disc=\"/a\" external=\"" + external + "\"/></patch></wiidisc>";
  const std::optional<RiivolutionContract::Disc> disc = RiivolutionContract::ParseString(document);
  ASSERT_TRUE(disc);
  RiivolutionContract::GenerationWork work;
  const std::vector<RiivolutionContract::Patch> patches = disc->GeneratePatches("SQVP01", work);
  ASSERT_EQ(patches.size(), 1u);
  EXPECT_EQ(patches[0].files[0].external, "v" + text + "/v");
  EXPECT_LE(work.used, kWorkPerDocumentByte * document.size());
}

TEST_F(PatchSetLoad, ADocumentWhosePatchesExpandPastTheWorkLimitIsRefused) {
  // A 1 MiB value filled into 100 copies of patch p makes about 100 MiB of text from a document a
  // little over 1 MiB, which passes the limit of 64 MiB.
  const std::string big(1 << 20, 'x');
  const std::string document =
      "<wiidisc version=\"1\"><options><section name=\"S\"><option id=\"o\" name=\"O\" default=\"1\">"
      "<param name=\"big\" value=\"" + big + "\"/><choice name=\"on\">" + Repeated("<patch id=\"p\"/>", 100) +
      "</choice></option></section></options><patch id=\"p\"><file disc=\"/a\" external=\"{$big}\"/></patch>"
      "</wiidisc>";
  WriteFile(root / "riivolution/big.xml", document);
  WriteFile(root / "riivolution/small.xml", Document("", "<file disc=\"/b\" external=\"b\"/>"));
  WriteFile(root / "riivolution/b", "b");
  std::string log;
  const std::optional<PatchSet> set = Load(&log);
  ASSERT_TRUE(set);
  EXPECT_THAT(log, HasSubstr("WARNING: " + (root / "riivolution/big.xml").string() +
                             ": its active options take more than 64 MiB of work to turn into patches; ignoring it\n"));
  ASSERT_EQ(set->mappings.size(), 1u) << "the other document still counts";
  EXPECT_EQ(set->mappings[0].discPath, "/b");

  const std::optional<RiivolutionContract::Disc> disc = RiivolutionContract::ParseString(document);
  ASSERT_TRUE(disc);
  RiivolutionContract::GenerationWork work;
  EXPECT_THROW(disc->GeneratePatches("SQVP01", work), RiivolutionContract::GenerationTooLarge);
  // The excess is at most one more value of 1 MiB plus a little, so work is counted while the
  // patches are being built and not afterwards.
  EXPECT_LE(work.used, work.limit + big.size() + 64) << "the work stops where it passes the limit";
}

TEST_F(PatchSetLoad, SelectionsAndDefaultsChooseOptions) {
  WriteFile(root / "riivolution/p.xml", Document("", "<file disc=\"/a\" external=\"a\"/>"));
  WriteFile(root / "riivolution/a", "a");
  // The config file is named after the first four characters of the game ID. Its default of 0
  // replaces the document's default of 1.
  WriteFile(root / "riivolution/config/SQVP.xml", "<riivolution version=\"2\"><option id=\"o\" default=\"0\"/></riivolution>");
  std::string log;
  ASSERT_TRUE(Load(&log));
  EXPECT_THAT(log, HasSubstr("p.xml: 0 active patch(es), 0 mapping(s)\n"));
  EXPECT_THAT(log, HasSubstr("has no enabled options for SQVP01; check the riivolution option selections "
                             "(recomp.yml) or " + root.string() + "/riivolution/config/SQVP.xml\n"));
  // Selections take precedence over the config defaults, so choice 1 wins over the 0 in the file.
  inputs.selections = {{"", "O", 1}};
  const std::optional<PatchSet> set = Load();
  ASSERT_TRUE(set);
  EXPECT_EQ(set->mappings.size(), 1u);
}

// Runs work on a thread of its own; false when it has not finished within the deadline (it is then left running, so
// a stalled case fails instead of hanging the test binary).
template <typename Work>
bool FinishesWithin(std::chrono::seconds deadline, Work work) {
  // The promise is shared because the detached thread may still be running after this function has
  // returned at the deadline.
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  std::thread([done, work = std::move(work)]() mutable {
    work();
    done->set_value();
  }).detach();
  // A future made from a promise does not wait in its destructor, unlike one from std::async, so a
  // stalled thread cannot hold up the return.
  return finished.wait_for(deadline) == std::future_status::ready;
}

// A quarter of a million options, each switched off by a selection of its own, and the last one switched on again
// by a later selection for every section; selections for another section or with a choice out of range change
// nothing. Choosing takes one pass over the document, then the options each selection names.
TEST_F(PatchSetLoad, SelectionsOfAQuarterMillionOptionsTakeOnePassOverTheDocument) {
  constexpr int kOptions = 250000;
  const std::string last = "o" + std::to_string(kOptions - 1);
  std::string document = "<wiidisc version=\"1\"><options><section name=\"S\">";
  for (int i = 0; i + 1 < kOptions; ++i) document += "<option name=\"o" + std::to_string(i) + "\" default=\"1\"/>";
  document += "<option name=\"" + last + "\"><choice name=\"on\"><patch id=\"p\"/></choice></option></section>"
              "</options><patch id=\"p\"><file disc=\"/a\" external=\"a\"/></patch></wiidisc>";
  WriteFile(root / "riivolution/p.xml", document);
  WriteFile(root / "riivolution/a", "a");
  for (int i = 0; i < kOptions; ++i) inputs.selections.push_back({"S", "o" + std::to_string(i), 0});
  // The loop has just turned the last option off; this turns it on in whatever section it is. The
  // next selection names a section that does not exist, and choice 2 is above the single choice
  // there is. The option ends at 1, hence one active patch.
  inputs.selections.push_back({"", last, 1});
  inputs.selections.push_back({"Other", last, 0});
  inputs.selections.push_back({"S", last, 2});
  auto set = std::make_shared<std::optional<PatchSet>>();
  testing::internal::CaptureStderr();
  // The thread works on copies of root and inputs, a redirect of its own and a shared result,
  // since after the deadline it may outlive the test and its fixture.
  const bool finished = FinishesWithin(std::chrono::seconds(60), [set, root = root, inputs = inputs]() {
    std::optional<SaveRedirect> redirect;
    *set = RuntimeRiivolution::RiivoLoadPatchSet(root, inputs, redirect);
  });
  const std::string log = testing::internal::GetCapturedStderr();
  // This has to come before set is read: an unfinished thread could still be writing it.
  ASSERT_TRUE(finished) << "choosing the options stalled";
  ASSERT_TRUE(*set);
  EXPECT_THAT(log, HasSubstr("p.xml: 1 active patch(es), 1 mapping(s)\n"));
}

TEST_F(PatchSetLoad, ModDocumentPathUsesTheRootsParentAsBase) {
  WriteFile(root / "mine.xml", Document("", "<file disc=\"/a\" external=\"/shared/a\"/><savegame external=\"/s\"/>"));
  WriteFile(temp / "shared/a", "a");
  // A named document is looked up below the root, but its paths with a leading slash start at the
  // root's parent, so /shared/a is found beside the mod folder. The savegame has no clone
  // attribute and takes the default, true.
  inputs.modXmlPath = "mine.xml";
  std::string log;
  const std::optional<PatchSet> set = Load(&log);
  ASSERT_TRUE(set);
  ASSERT_EQ(set->mappings.size(), 1u) << log;
  ASSERT_TRUE(redirect);
  EXPECT_EQ(redirect->directory, temp / "s");
  EXPECT_TRUE(redirect->clone);
  EXPECT_THAT(log, HasSubstr("savegame redirect: " + (temp / "s").string() + " (clone)\n"));
  // A named document that is missing fails the whole load, unlike an invalid one in the
  // riivolution folder, which is ignored.
  inputs.modXmlPath = "absent.xml";
  EXPECT_FALSE(Load());
}

TEST_F(PatchSetLoad, TheFirstSavegameWinsAndIgnoresThePatchRoot) {
  // The first savegame wins over the second in the same patch and the one in q. Its path is
  // normalised to s below the mod folder, without the patch root /sub. Sections, options and
  // choices work without names as well.
  WriteFile(root / "riivolution/p.xml",
            "<wiidisc version=\"1\"><options><section><option default=\"1\"><choice><patch id=\"p\"/><patch id=\"q\"/>"
            "</choice></option></section></options><patch id=\"p\" root=\"/sub\"><savegame external=\"/save/../s\" "
            "clone=\"no\"/><savegame external=\"other\"/></patch><patch id=\"q\"><savegame external=\"q\"/></patch>"
            "</wiidisc>");
  ASSERT_TRUE(Load());
  ASSERT_TRUE(redirect);
  EXPECT_EQ(redirect->directory, root / "s");
  EXPECT_FALSE(redirect->clone);
  // A redirect that is already set when the load starts is left alone, so with several roots the
  // first to supply one decides.
  redirect = SaveRedirect{"/kept", true};
  ASSERT_TRUE(Load());
  EXPECT_EQ(redirect->directory, "/kept");
}

TEST_F(PatchSetLoad, AttributesThatAreNotUtf8AreNamedAndSkipped) {
  WriteFile(root / "files/a.bin", "a");
  WriteFile(root / "riivolution/p.xml",
            "<wiidisc version=\"1\"><options><section name=\"S\"><option default=\"1\"><choice name=\"on\">"
            "<patch id=\"p\"/><patch id=\"q\"/></choice></option></section></options>\n"
            "<patch id=\"p\">\n<file disc=\"/bad\" external=\"/files/\xff.bin\"/>\n"
            "<file disc=\"/a.bin\" external=\"/files/a.bin\"/>\n<savegame external=\"/s\xfe\"/>\n</patch>\n"
            "<patch id=\"q\" root=\"/r\xc0\">\n<file disc=\"/b\" external=\"b\"/>\n</patch>\n</wiidisc>");
  std::string log;
  const std::optional<PatchSet> set = Load(&log);
  ASSERT_TRUE(set);
  ASSERT_EQ(set->mappings.size(), 1u) << log;
  EXPECT_EQ(set->mappings[0].discPath, "/a.bin");
  // Counted are /bad and the file of patch q; the refused savegame gets a warning but is not a
  // mapping.
  EXPECT_EQ(set->skippedMappings, 2u);
  EXPECT_FALSE(redirect);
  const std::string document = (root / "riivolution/p.xml").string();
  EXPECT_THAT(log, HasSubstr("WARNING: " + document + ":3: the external attribute is not valid UTF-8"));
  EXPECT_THAT(log, HasSubstr("WARNING: " + document + ":5: the savegame external attribute is not valid UTF-8"));
  EXPECT_THAT(log, HasSubstr("WARNING: " + document + ":7: the patch root attribute is not valid UTF-8"));
}

TEST_F(PatchSetLoad, ASaveRedirectThroughALinkOutOfTheRootIsRefused) {
  fs::create_directories(temp / "outside");
  WriteFile(temp / "outside/keep.bin", "k");
  fs::create_directories(root / "riivolution");
  // Saves would follow this link to a folder outside the root, so the load drops the redirect but
  // still succeeds.
  fs::create_directory_symlink(temp / "outside", root / "saved");
  WriteFile(root / "riivolution/p.xml", Document("", "<savegame external=\"/saved\" clone=\"false\"/>"));
  std::string log;
  ASSERT_TRUE(Load(&log));
  EXPECT_FALSE(redirect) << log;
  EXPECT_THAT(log, HasSubstr("the savegame redirect " + (root / "saved").string() + " leads out of"));

  fs::remove(root / "saved");
  fs::create_directories(root / "inner");
  fs::create_directory_symlink(root / "inner", root / "saved");
  ASSERT_TRUE(Load(&log));
  ASSERT_TRUE(redirect) << "a link that stays below the root is followed";
  // The path is stored as written, through the link, and not resolved to inner.
  EXPECT_EQ(redirect->directory, root / "saved");
}

// A redirect whose name holds something other than a folder would fail every save: it is refused, and the saves
// stay in the NAND. A missing folder is fine: it is made at the first save.
TEST_F(PatchSetLoad, ASaveRedirectThatIsNotAFolderIsRefused) {
  WriteFile(root / "riivolution/p.xml", Document("", "<savegame external=\"/saved\" clone=\"false\"/>"));
  for (const char* kind : {"file", "dangling link"}) {
    SCOPED_TRACE(kind);
    // In the first round nothing is there, and remove returns false without an error. In the
    // second it clears the plain file so that the link can take its name.
    fs::remove(root / "saved");
    if (std::string(kind) == "file") {
      WriteFile(root / "saved", "not a folder");
    } else {
      fs::create_symlink(root / "nowhere", root / "saved");
    }
    // A load keeps a redirect that is already set, so each round has to start without one.
    redirect.reset();
    std::string log;
    ASSERT_TRUE(Load(&log));
    EXPECT_FALSE(redirect) << log;
    EXPECT_THAT(log, HasSubstr("the savegame redirect " + (root / "saved").string() +
                               " is not a folder; saves stay in their usual place\n"));
  }
  fs::remove(root / "saved");
  redirect.reset();
  ASSERT_TRUE(Load());
  ASSERT_TRUE(redirect);
  EXPECT_EQ(redirect->directory, root / "saved");
}

// Letter case names another folder on Linux, so "mod" is not found rather than folded onto "Mod".
TEST(OverlayRoots, AreReachableDirectoriesKeptOnce) {
  test_support::TempFolder temp;
  fs::create_directories(temp / "Mod");
  WriteFile(temp / "file", "");
  std::vector<Overlay> overlays;
  RuntimeRiivolution::RootRejections rejections;
  testing::internal::CaptureStderr();
  RuntimeRiivolution::RiivoAddRoot(overlays, temp / "Mod", "a", rejections);
  // The rejection shows the path as passed in, with ./ still in it. For the next root, the null
  // source is printed as unknown.
  RuntimeRiivolution::RiivoAddRoot(overlays, temp / "./mod", "b", rejections);
  RuntimeRiivolution::RiivoAddRoot(overlays, temp / "file", nullptr, rejections);
  // This path leads to the root already listed: it is neither added nor logged, which the
  // comparison with the full log shows.
  RuntimeRiivolution::RiivoAddRoot(overlays, temp / "Mod/../Mod", "c", rejections);
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_EQ(overlays.size(), 1u);
  EXPECT_EQ(overlays[0].root, temp / "Mod");
  EXPECT_FALSE(overlays[0].patchSet);
  EXPECT_EQ(log, "[riivolution] overlay root (a): " + (temp / "Mod").string() +
                     "\n[riivolution] rejected overlay root (b): " + (temp / "./mod").string() +
                     " is not a reachable directory\n[riivolution] rejected overlay root (unknown): " + (temp / "file").string() +
                     " is not a reachable directory\n");
}

// Rejections are shown for the first five roots only, whatever their source, and then counted; a start with five
// or fewer prints no count.
TEST(OverlayRoots, OnlyTheFirstFiveRejectionsAreShownThenTheirCount) {
  test_support::TempFolder temp;
  for (const int missing : {5, 7}) {
    std::vector<Overlay> overlays;
    RuntimeRiivolution::RootRejections rejections;
    testing::internal::CaptureStderr();
    for (int i = 0; i < missing; ++i) {
      // The two sources alternate but share one rejections object, so the limit applies to them
      // together. The folder named 4 is the fifth and the last one shown.
      RuntimeRiivolution::RiivoAddRoot(overlays, temp / std::to_string(i), i % 2 == 0 ? "a" : "b", rejections);
    }
    RuntimeRiivolution::ReportUnshownRejections(rejections);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(CountOf(log, "rejected overlay root ("), 5) << log;
    EXPECT_THAT(log, HasSubstr("rejected overlay root (a): " + (temp / "4").string() + " is not"));
    // Seven missing roots leave 7 - 5 = 2 for the closing line; five leave none.
    EXPECT_EQ(CountOf(log, "more rejected overlay roots not shown"), missing == 7 ? 1 : 0) << log;
    if (missing == 7) {
      EXPECT_THAT(log, EndsWith("[riivolution] 2 more rejected overlay roots not shown\n"));
    }
  }
}

// Where the file system tells letter case apart, "Mod" and "mod" are two folders and both are roots; a link to a
// listed root is that root.
TEST(OverlayRoots, FoldersWhoseNamesDifferInLetterCaseAreTwoRoots) {
  test_support::TempFolder temp;
  fs::create_directories(temp / "Mod");
  fs::create_directories(temp / "mod");
  fs::create_directory_symlink(temp / "Mod", temp / "link");
  std::vector<Overlay> overlays;
  RuntimeRiivolution::RootRejections rejections;
  testing::internal::CaptureStderr();
  RuntimeRiivolution::RiivoAddRoot(overlays, temp / "Mod", "a", rejections);
  RuntimeRiivolution::RiivoAddRoot(overlays, temp / "mod", "b", rejections);
  // The link has a name of its own but resolves to Mod, so this call adds nothing and prints
  // nothing.
  RuntimeRiivolution::RiivoAddRoot(overlays, temp / "link", "c", rejections);
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_EQ(overlays.size(), 2u);
  EXPECT_EQ(overlays[0].root, temp / "Mod");
  EXPECT_EQ(overlays[1].root, temp / "mod");
  EXPECT_EQ(log, "[riivolution] overlay root (a): " + (temp / "Mod").string() + "\n[riivolution] overlay root (b): " +
                     (temp / "mod").string() + "\n");
}
}  // namespace
