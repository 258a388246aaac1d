/*
 * Checks the copying between the ini configuration and the system file header in both directions.
 * At the start, settings go through defaults and clamps into header parameters, header fields or
 * the service's own settings. At a stop, header values go back into the configuration, and a
 * reload mostly takes the node's own settings from the file again. Each test writes an ini text,
 * loads it into the global configuration, builds a header image in memory and inspects whichever
 * side was written.
 */
#include "storage_service/config_copy.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include "core/config/config_access.h"
#include "core/text/ipv4_text.h"
#include "core/memory/unaligned.h"
#include "formats/system_file_flags.h"
#include "platform/paths.h"
#include "platform/tests/ipc/test_instance.h"
#include "storage_service/tests/support/header_image.h"

namespace trelun::storage_service {
namespace {

using platform::testing::TestInstance;
using testing::HeaderImage;

// Loads the process's configuration from the given ini text.
void LoadConfig(const std::string& text) {
  // The stream is a temporary that is destroyed at the end of the next statement, so the text is
  // on file before Load reads it.
  const std::string path = ConfigFilePath();
  std::ofstream(path) << text;
  ASSERT_TRUE(GlobalConfig().Load(path));
}

std::string ConfigText() {
  std::ifstream in(ConfigFilePath());
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Offsets such as 15650 and 15630 are not multiples of 4, so the integer is read with an unaligned
// load.
int32_t HeaderInt(HeaderImage& image, size_t offset) { return LoadUnaligned<int32_t>(image.header(), offset); }

// A copied value ends up either in the header or in the settings, so read receives both and picks
// one. It returns int64_t so that an address like 0xC0A80102 stays positive in the comparison.
struct CopyCase {
  const char* name;
  const char* system;  // lines of [System]
  const char* config;  // lines of [Config]
  std::function<int64_t(HeaderImage&, const StorageModuleSettings&)> read;
  int64_t expected;
};

auto Parameter(int32_t n) {
  return [n](HeaderImage& image, const StorageModuleSettings&) -> int64_t { return image.Parameter(n); };
}
auto Field(size_t offset) {
  return [offset](HeaderImage& image, const StorageModuleSettings&) -> int64_t { return HeaderInt(image, offset); };
}
// Takes a pointer to a member, which lets a table row name the setting to check in the same way as
// a header parameter.
template <typename Member>
auto Setting(Member member) {
  return [member](HeaderImage&, const StorageModuleSettings& settings) -> int64_t { return settings.*member; };
}

TEST(ConfigCopy, StartCopyRulesAndClamps) {
  // The limits are not plain clamps. An undo area of 4095 stays, yet 5000 becomes 4000, and 7
  // becomes 32, not 8. The private area is given in megabytes and stored in bytes, so 128 becomes
  // 134217728, while 0 and 129 both fall back to 2097152. A buffer cache of 0 is kept although 16
  // is raised to 64. For the event scheduler, On and 1 count as on, but TRUE and ONE do not.
  const CopyCase cases[] = {
      {"undo area below 8", "undoareasize=7", "", Parameter(13), 32},
      {"undo area 5000", "undoareasize=5000", "", Parameter(13), 4000},
      {"undo area 4095 stays", "undoareasize=4095", "", Parameter(13), 4095},
      {"undo area default", "", "", Parameter(13), 256},
      {"private area 0", "processprivatearea=0", "", Parameter(14), 2097152},
      {"private area 129", "processprivatearea=129", "", Parameter(14), 2097152},
      {"private area 128 in bytes", "processprivatearea=128", "", Parameter(14), 128 * 1048576},
      {"buffer cache 0 stays", "buffercachesize=0", "", Parameter(44), 0},
      {"buffer cache 16", "buffercachesize=16", "", Parameter(44), 64},
      {"buffer cache negative", "buffercachesize=-5", "", Parameter(44), 0},
      {"max transaction 5000", "MaxTransaction=5000", "", Parameter(34), 1020},
      {"max transaction 1", "MaxTransaction=1", "", Parameter(34), 32},
      {"event scheduler On", "event_scheduler=On", "", Parameter(58), 1},
      {"event scheduler 1", "event_scheduler=1", "", Parameter(58), 1},
      {"event scheduler TRUE", "event_scheduler=TRUE", "", Parameter(58), 0},
      {"event scheduler ONE", "event_scheduler=ONE", "", Parameter(58), 0},
      {"cluster vip loopback", "", "clustervip=127.0.0.1", Parameter(46), 0},
      {"cluster vip", "", "clustervip=10.0.0.9", Parameter(46), 0x0A000009},
      {"listen ip", "listenip=10.1.2.3", "", Parameter(3), 0x0A010203},
      {"listen ip not an address", "listenip=10.1.2", "", Parameter(3), 0},
      {"listen ip part above 255", "listenip=10.1.2.256", "", Parameter(3), 0},
      {"vip port follows the listen port", "listenport=9100", "", Parameter(2), 9100},
      {"vip port of its own", "listenport=9100", "clustervipport=9200", Parameter(2), 9200},
      {"undo retention kept from the header", "", "", Parameter(57), 45},
      {"table-name case absent", "", "", Field(15650), -3},
      {"table-name case 1", "TableNamesLower=1", "", Field(15650), 1},
      {"net read timeout", "net_read_timeout=77", "", Field(15630), 77},
      {"interactive timeout default", "", "", Field(15626), 28800},
      {"skip name resolve", "skip_name_resolve=0", "", Field(15646), 0},
      {"auto-increment step", "autoincrementstep=5", "", Field(15582), 5},
      {"LRU percent 99", "LRUPercent=99", "", Setting(&StorageModuleSettings::lru_percent), 98},
      {"LRU percent 1", "LRUPercent=1", "", Setting(&StorageModuleSettings::lru_percent), 2},
      {"auto start off", "AutoStartService=0", "", Setting(&StorageModuleSettings::auto_start_service), 0},
      {"cluster node of Config", "clusternode=4", "clusternode=7", Setting(&StorageModuleSettings::cluster_node), 7},
      {"cluster node of System", "clusternode=4", "clusternode=7",
       Setting(&StorageModuleSettings::system_cluster_node), 4},
      {"local cluster address", "clusterlocalip=192.168.1.2", "",
       Setting(&StorageModuleSettings::cluster_local_address), 0xC0A80102},
  };
  TestInstance instance;
  for (const CopyCase& c : cases) {
    LoadConfig(std::string("[System]\n") + c.system + "\n[Config]\n" + c.config + "\n");
    // Every case gets a new image, so a value left by an earlier row cannot satisfy a later one.
    HeaderImage image;
    // These two seeds show what happens when a key is absent: the 45 and the -3 must survive the
    // copy. With TableNamesLower=1 the -3 gives way to 1.
    image.SetParameter(57, 45);
    StoreUnaligned<int32_t>(image.header(), 15650, -3);
    StorageModuleSettings settings;
    ASSERT_EQ(LoadConfigToSystemFile(nullptr, image.image(), &settings), 0) << c.name;
    EXPECT_EQ(c.read(image, settings), c.expected) << c.name;
  }
}

TEST(ConfigCopy, TextsThatDoNotFitStopTheStart) {
  TestInstance instance;
  HeaderImage image;
  StorageModuleSettings settings;
  // 31 characters are the longest name accepted and 32 are refused, which leaves one byte for the
  // terminating zero in a field of 32.
  LoadConfig("[System]\ndatabasename=" + std::string(31, 'n') + "\narchivedespath=/a/b\n");
  ASSERT_EQ(LoadConfigToSystemFile(nullptr, image.image(), &settings), 0);
  // The string is built up to the first zero byte, so the comparison also shows that the name is
  // terminated right after its 31 characters.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.header()) + 166), std::string(31, 'n'));
  EXPECT_STREQ(reinterpret_cast<const char*>(image.header()) + 458, "/a/b");

  LoadConfig("[System]\ndatabasename=" + std::string(32, 'n') + "\n");
  // An overlong text is not cut short: the whole call returns an error, and the same holds for the
  // path of 511 characters below.
  EXPECT_NE(LoadConfigToSystemFile(nullptr, image.image(), &settings), 0);
  LoadConfig("[System]\narchivedespath=" + std::string(511, 'p') + "\n");
  EXPECT_NE(LoadConfigToSystemFile(nullptr, image.image(), &settings), 0);
}

TEST(ConfigCopy, WithoutAHeaderOnlyTheServiceSettingsAreRead) {
  TestInstance instance;
  // The name of 40 characters would stop the start if there were a header to copy it to. Success
  // here shows that header texts are not looked at when the image is empty.
  LoadConfig("[System]\nAutoStartService=0\ndatabasename=" + std::string(40, 'n') + "\n");
  StorageModuleSettings settings;
  EXPECT_EQ(LoadConfigToSystemFile(nullptr, SystemFileImage(), &settings), 0);
  EXPECT_EQ(settings.auto_start_service, 0);
}

TEST(ConfigCopy, InstallationSubsetClampsAndLeavesTheCluster) {
  TestInstance instance;
  LoadConfig("[System]\nundoareasize=5000\nbuffercachesize=16\nlistenip=10.1.2.3\n"
             "[Config]\nclusterlocalip=10.0.0.1\nclusterhostip=10.0.0.2\nclusterhostport=99\nclusternode=3\n");
  HeaderImage image;
  // The seed of 77 tells a written 0 from an untouched parameter. Although the ini text has a
  // listen address, installation stores 0.
  image.SetParameter(3, 77);
  StorageModuleSettings settings;
  ASSERT_EQ(LoadInstallConfigToSystemFile(nullptr, image.image(), &settings), 0);
  EXPECT_EQ(image.Parameter(13), 4000);
  EXPECT_EQ(image.Parameter(44), 64);
  EXPECT_EQ(image.Parameter(3), 0);
  EXPECT_EQ(image.Parameter(4), 8000);
  // The default "x" would come back for a missing key, so the empty text shows that the key is
  // present and was blanked. In the same way the node number is 0 and not the default 9.
  EXPECT_EQ(GlobalConfig().GetText("Config", "clusterlocalip", "x"), "");
  EXPECT_EQ(GlobalConfig().GetText("Config", "clusterhostport", "x"), "");
  EXPECT_EQ(GlobalConfig().GetInt("Config", "clusternode", 9), 0);
}

TEST(ConfigCopy, StopWritesTheHeaderBack) {
  TestInstance instance;
  LoadConfig("[System]\nlistenip=0.0.0.0\narchivetype=0\n[Config]\nclusternode=0\n");
  HeaderImage image;
  image.SetParameter(3, 0x0A010203);
  image.SetParameter(14, 4 * 1048576);
  image.SetParameter(42, 2);
  image.SetParameter(13, 640);
  StoreUnaligned<int32_t>(image.header(), 15582, 3);
  // Seven bytes are copied, the six characters and the terminating zero.
  std::memcpy(image.header() + 458, "/arch/", 7);
  // Set to 1 so that the check after the call can see the stop clear it.
  image.header()[13] = 1;
  StorageModuleSettings settings;
  SaveSystemFileToConfig(nullptr, image.image(), &settings, false, true, "/db/System.dbf");
  EXPECT_EQ(image.header()[13], 0);
  EXPECT_EQ(GlobalConfig().GetText("System", "listenip", ""), "10.1.2.3");
  // The reverse of the start: 4 * 1048576 bytes in the header become 4 megabytes in the
  // configuration.
  EXPECT_EQ(GlobalConfig().GetInt("System", "processprivatearea", 0), 4);
  EXPECT_EQ(GlobalConfig().GetInt("System", "archivetype", 0), 2);
  EXPECT_EQ(GlobalConfig().GetInt("System", "undoareasize", 0), 640);
  EXPECT_EQ(GlobalConfig().GetInt("System", "autoincrementstep", 0), 3);
  EXPECT_EQ(GlobalConfig().GetText("System", "archivedespath", ""), "/arch/");
  // Only the file name is kept, without the folder of the path that was passed in.
  EXPECT_EQ(GlobalConfig().GetText("System", "systemfile", ""), "System.dbf");
  // The file itself holds the values, not only memory.
  EXPECT_NE(ConfigText().find("listenip=10.1.2.3"), std::string::npos);
}

TEST(ConfigCopy, ReloadReadsThisNodesSettingsInstead) {
  TestInstance instance;
  LoadConfig("[System]\nlistenip=10.9.9.9\narchivetype=1\nTrelun_Develop_Mode=0\nFileCache=0\n"
             "[Config]\nclusterlocalip=10.0.0.5\n");
  HeaderImage image;
  image.SetParameter(3, 0x0A010203);
  image.SetParameter(42, 2);
  image.SetParameter(59, 5);
  StorageModuleSettings settings;
  SaveSystemFileToConfig(nullptr, image.image(), &settings, true, false, "System.dbf");
  EXPECT_EQ(image.Parameter(3), 0x0A090909);
  EXPECT_EQ(image.Parameter(42), 1);
  EXPECT_EQ(settings.cluster_local_address, 0x0A000005u);
  EXPECT_EQ(settings.file_cache, 0);
  EXPECT_EQ(GlobalConfig().GetText("System", "listenip", ""), "10.9.9.9");
  // Not everything follows that direction. This key was loaded as 0 and reads 1 afterwards,
  // whereas listenip keeps its loaded text.
  EXPECT_EQ(GlobalConfig().GetText("System", "Trelun_Develop_Mode", ""), "1");
}

TEST(ConfigCopy, NothingIsWrittenFromAHeaderWithoutItsMagic) {
  TestInstance instance;
  LoadConfig("[System]\nlistenip=1.1.1.1\n");
  HeaderImage image;
  // One wrong byte at the front is enough for the header to be rejected, and the loaded address
  // must then stay as it was.
  image.header()[0] = 'X';
  StorageModuleSettings settings;
  SaveSystemFileToConfig(nullptr, image.image(), &settings, false, true, "System.dbf");
  EXPECT_EQ(GlobalConfig().GetText("System", "listenip", ""), "1.1.1.1");
}

TEST(ConfigCopy, Ipv4Texts) {
  const std::pair<const char*, int64_t> cases[] = {
      {"0.0.0.0", 0},       {"255.255.255.255", 0xFFFFFFFF}, {"1.2.3", -1}, {"1.2.3.4.5", -1},
      {"1.2.3.-4", -1},     {" 1.2.3.4", -1},               {"", -1},      {"01.2.3.4", 0x01020304},
      {"1.2.3.4x", -1},     {"1000.2.3.4", -1},
  };
  for (auto [text, expected] : cases) {
    uint32_t address = 0;
    const bool ok = ParseIpv4(text, &address);
    EXPECT_EQ(ok ? static_cast<int64_t>(address) : -1, expected) << text;
  }
  // The first part of the text is the highest byte: 0x0A gives 10, then 1, 2 and 3.
  EXPECT_EQ(Ipv4Text(0x0A010203), "10.1.2.3");
}

}  // namespace
}  // namespace trelun::storage_service
