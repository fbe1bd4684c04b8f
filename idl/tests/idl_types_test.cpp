// The generated stubs: CDR bytes, type codes and names the ports announce.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>

#include "BasicTypes.hh"
#include "Quandrel.hh"
#include "rtc/Cdr.h"

namespace {

// An independent CDR writer: each primitive aligned to its size, in a
// chosen byte order.
struct RefCdr {
  // Set once in the braces that create a writer, so every number in a sample goes out in the same
  // order.
  bool little;
  std::vector<uint8_t> bytes;
  // Offsets count from the start of bytes, so a writer must begin empty, at the start of a sample.
  // With 10 bytes written, align(4) adds two zeros and the next value starts at 12.
  void align(size_t n) {
    while (bytes.size() % n) bytes.push_back(0);
  }
  // n serves as both size and alignment, which holds for CDR's numeric primitives. The bytes are
  // reversed only when the chosen order differs from the host's: 300 is 0x012C, written 2C 01
  // little-endian and 01 2C big-endian.
  void put(const void* p, size_t n) {
    align(n);
    const uint8_t* b = static_cast<const uint8_t*>(p);
    bool hostLittle = RTC::hostIsLittleEndian();
    for (size_t i = 0; i < n; ++i) bytes.push_back(little == hostLittle ? b[i] : b[n - 1 - i]);
  }
  RefCdr& u32(uint32_t v) {
    put(&v, 4);
    return *this;
  }
  RefCdr& s32(int32_t v) {
    put(&v, 4);
    return *this;
  }
  RefCdr& s16(int16_t v) {
    put(&v, 2);
    return *this;
  }
  RefCdr& f64(double v) {
    put(&v, 8);
    return *this;
  }
  // A boolean is one octet and needs no alignment, so this bypasses put.
  RefCdr& b8(bool v) {
    bytes.push_back(v ? 1 : 0);
    return *this;
  }
};

}  // namespace

TEST(Cdr, GoldenBytesInBothByteOrders) {
  for (bool little : {true, false}) {
    SCOPED_TRACE(little ? "little-endian" : "big-endian");

    RTC::Path path{};
    path.type = 2;
    path.coordinate = -1;
    path.x = 1.5;
    path.y = -2.25;
    path.theta = 0.5;
    path.v = 0.3;
    path.w = -0.1;
    path.r = 4;
    path.tm.sec = 7;
    path.tm.nsec = 8;
    RefCdr p{little, {}};
    // The two shorts fill 4 bytes, 4 more pad to the first double at 8, six doubles end at 56 and
    // the two time words at 64.
    p.s16(2).s16(-1).f64(1.5).f64(-2.25).f64(0.5).f64(0.3).f64(-0.1).f64(4).u32(7).u32(8);
    ASSERT_EQ(p.bytes.size(), 64u);
    EXPECT_EQ(RTC::encodeSample(path, little), p.bytes);

    Kesh::TimedState ks{};
    ks.tm.sec = 1;
    ks.id = -3;
    ks.isStop = true;
    RefCdr k{little, {}};
    k.u32(1).u32(0).s32(-3).b8(true);
    // Checking the reference's own size first catches a slip in the expected layout. Three 4-byte
    // values and one octet make 13, with no padding added at the tail.
    ASSERT_EQ(k.bytes.size(), 13u);
    EXPECT_EQ(RTC::encodeSample(ks, little), k.bytes);

    RTC::TimedState rs{};
    rs.tm.nsec = 5;
    rs.data = 300;
    RefCdr r{little, {}};
    // The same struct name as above in another module, but here the payload is a 16-bit value: 4 +
    // 4 + 2 = 10 bytes.
    r.u32(0).u32(5).s16(300);
    ASSERT_EQ(r.bytes.size(), 10u);
    EXPECT_EQ(RTC::encodeSample(rs, little), r.bytes);

    RefCdr e{little, {}};
    // An empty sequence is just its zero count. Two time words and the id count end at 12, padding
    // moves the three doubles to 16..40, and the error count ends at 44.
    e.u32(0).u32(0).u32(0).f64(0).f64(0).f64(0).u32(0);
    EXPECT_EQ(e.bytes.size(), 44u);
    EXPECT_EQ(RTC::encodeSample(Kesh::TimedPose2D(), little), e.bytes);

    RefCdr g{little, {}};
    // One zero count for each of the 126 empty texts, the same number the type code test below
    // expects for this struct.
    for (int i = 0; i < 126; ++i) g.u32(0);
    EXPECT_EQ(RTC::encodeSample(RTC::Gsv_message(), little), g.bytes);
    RefCdr gga{little, {}};
    for (int i = 0; i < 16; ++i) gga.u32(0);
    EXPECT_EQ(RTC::encodeSample(RTC::Gga_message(), little), gga.bytes);

    // Decoding reads back what was written.
    RTC::Path back{};
    RTC::decodeSample(p.bytes.data(), p.bytes.size(), little, back);
    EXPECT_EQ(back.type, 2);
    EXPECT_DOUBLE_EQ(back.y, -2.25);
    EXPECT_EQ(back.tm.nsec, 8u);
  }
}

TEST(Cdr, LegacyDataRoundTripKeepsEveryText) {
  // Texts go through the ORB's code-set converters, set up by ORB_init.
  int argc = 1;
  // ORB_init takes argc by reference and argv as char**, so the name lives in a writable array
  // rather than a literal.
  char name[] = "idl_types_test";
  char* argv[] = {name, nullptr};
  CORBA::ORB_var orb = CORBA::ORB_init(argc, argv);
  RTC::TimedLegacyData d{};
  d.tm.sec = 11;
  d.tm.nsec = 12;
  d.mode = 3;
  // Fill every text member with its own label through the type code's
  // member list, so no member can be missed or swapped.
  int counter = 0;
  // Gives every member of one message a distinct text by writing the message's CDR form by hand
  // and decoding it into msg. The counter is shared by all calls, so equal member names in
  // different messages still get different labels. Returns the labels in member order.
  auto fill = [&](auto& msg) {
    CORBA::Any any;
    any <<= msg;
    CORBA::TypeCode_var tc = any.type();
    // Walk the struct's members in order by re-encoding a sequence of
    // texts: each member is a sequence<char>.
    std::vector<std::string> labels;
    for (CORBA::ULong i = 0; i < tc->member_count(); ++i)
      labels.push_back(std::string(tc->member_name(i)) + "#" + std::to_string(counter++));
    RefCdr w{RTC::hostIsLittleEndian(), {}};
    for (const auto& l : labels) {
      // u32 pads before each count, which the decoder expects after a text of odd length.
      // "field00#0" has 9 characters, so it ends at 13 and the next count starts at 16.
      w.u32(static_cast<uint32_t>(l.size()));
      for (char c : l) w.bytes.push_back(static_cast<uint8_t>(c));
    }
    RTC::decodeSample(w.bytes.data(), w.bytes.size(), w.little, msg);
    return labels;
  };
  std::vector<std::string> all;
  // A braced list is evaluated left to right, so the counter follows the order written here.
  // Reordering the calls would shift the index sums used below.
  for (const auto& labels : {fill(d.gga), fill(d.gll), fill(d.gns), fill(d.grs), fill(d.gsa), fill(d.gst), fill(d.gsv),
                             fill(d.hdt), fill(d.rmc), fill(d.vtg), fill(d.zda)})
    all.insert(all.end(), labels.begin(), labels.end());
  // An assertion rather than an expectation, because all[290] is read further down.
  ASSERT_EQ(all.size(), 291u);

  auto bytes = RTC::encodeSample(d);
  RTC::TimedLegacyData back{};
  RTC::decodeSample(bytes.data(), bytes.size(), RTC::hostIsLittleEndian(), back);
  EXPECT_EQ(back.tm.sec, 11u);
  EXPECT_EQ(back.tm.nsec, 12u);
  EXPECT_EQ(back.mode, 3);
  // The sequences carry a length and no terminating zero, so the string is built from both pointer
  // and length.
  auto text = [](const auto& seq) {
    return std::string(reinterpret_cast<const char*>(seq.get_buffer()), seq.length());
  };
  EXPECT_EQ(text(back.gga.field00), all[0]);
  // The sum counts the labels before this one: 128 in the six messages from gga to gst, then the 4
  // gsv members ahead of it, giving #132.
  EXPECT_EQ(text(back.gsv.gp1_field04_1_1), "gp1_field04_1_1#" + std::to_string(16 + 9 + 23 + 32 + 38 + 10 + 4));
  EXPECT_EQ(text(back.zda.field07), all[290]);
  // Encoding again covers the members that the three spot checks leave out.
  EXPECT_EQ(RTC::encodeSample(back), bytes);
}

TEST(Cdr, TruncatedOrOverlongCountsRaiseMarshal) {
  Kesh::TimedPose2D p{};
  p.id.length(2);
  p.error.length(3);
  auto bytes = RTC::encodeSample(p);
  Kesh::TimedPose2D out{};
  // A marker to show whether a failed decode writes into the caller's sample. The encoded heading
  // is 0, so a stored one would replace the 9.
  out.data.heading = 9;
  // The error entries come last, so the missing byte is noticed only after the id and the pose
  // have been read. A decoder filling out directly would already have changed the heading by then.
  std::vector<uint8_t> cut(bytes.begin(), bytes.end() - 1);
  EXPECT_THROW(RTC::decodeSample(cut.data(), cut.size(), RTC::hostIsLittleEndian(), out), CORBA::MARSHAL);
  std::vector<uint8_t> longer = bytes;
  uint32_t huge = 0x10000000;
  // Offset 8 is just past the two 4-byte time words. The count claims 268435456 entries in a
  // buffer of a few dozen bytes.
  std::memcpy(&longer[8], &huge, 4);  // the id count, host order
  EXPECT_THROW(RTC::decodeSample(longer.data(), longer.size(), RTC::hostIsLittleEndian(), out), CORBA::MARSHAL);
  EXPECT_DOUBLE_EQ(out.data.heading, 9);  // untouched
}

TEST(TypeCodes, NamesAndRepositoryIdsPortsAnnounce) {
  struct Case {
    std::string name, id;
  };
  // In each pair the first Case is what the stubs report and the second what is expected.
  // TimedState and TimedVelocity occur in both modules, so only the repository id tells those
  // types apart.
  const std::vector<std::pair<Case, Case>> cases = {
      {{RTC::typeNameOf<Kesh::TimedPose2D>(), RTC::repositoryIdOf<Kesh::TimedPose2D>()},
       {"TimedPose2D", "IDL:Kesh/TimedPose2D:1.0"}},
      {{RTC::typeNameOf<Kesh::TimedPath2DSeq>(), RTC::repositoryIdOf<Kesh::TimedPath2DSeq>()},
       {"TimedPath2DSeq", "IDL:Kesh/TimedPath2DSeq:1.0"}},
      {{RTC::typeNameOf<RTC::Path>(), RTC::repositoryIdOf<RTC::Path>()}, {"Path", "IDL:RTC/Path:1.0"}},
      {{RTC::typeNameOf<Kesh::TimedVelocity2D>(), RTC::repositoryIdOf<Kesh::TimedVelocity2D>()},
       {"TimedVelocity2D", "IDL:Kesh/TimedVelocity2D:1.0"}},
      {{RTC::typeNameOf<RTC::TimedObstacles>(), RTC::repositoryIdOf<RTC::TimedObstacles>()},
       {"TimedObstacles", "IDL:RTC/TimedObstacles:1.0"}},
      {{RTC::typeNameOf<Kesh::TimedState>(), RTC::repositoryIdOf<Kesh::TimedState>()},
       {"TimedState", "IDL:Kesh/TimedState:1.0"}},
      {{RTC::typeNameOf<RTC::TimedState>(), RTC::repositoryIdOf<RTC::TimedState>()},
       {"TimedState", "IDL:RTC/TimedState:1.0"}},
      {{RTC::typeNameOf<RTC::TimedVelocity>(), RTC::repositoryIdOf<RTC::TimedVelocity>()},
       {"TimedVelocity", "IDL:RTC/TimedVelocity:1.0"}},
      {{RTC::typeNameOf<Kesh::TimedVelocity>(), RTC::repositoryIdOf<Kesh::TimedVelocity>()},
       {"TimedVelocity", "IDL:Kesh/TimedVelocity:1.0"}},
      {{RTC::typeNameOf<RTC::TimedDoubleSeq>(), RTC::repositoryIdOf<RTC::TimedDoubleSeq>()},
       {"TimedDoubleSeq", "IDL:RTC/TimedDoubleSeq:1.0"}},
      {{RTC::typeNameOf<RTC::TimedLongSeq>(), ""}, {"TimedLongSeq", ""}},
      {{RTC::typeNameOf<RTC::TimedOctetSeq>(), ""}, {"TimedOctetSeq", ""}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.first.name, c.second.name);
    EXPECT_EQ(c.first.id, c.second.id);
  }
}

TEST(TypeCodes, TextMembersAreUnboundedCharSequencesInTableOrder) {
  CORBA::Any any;
  // The default value is inserted only to reach its type code; its contents play no part.
  any <<= RTC::Gns_message();
  CORBA::TypeCode_var tc = any.type();
  // Stops the test before the fixed indexes below, since member_name raises an exception for an
  // index out of range.
  ASSERT_EQ(tc->member_count(), 23u);
  EXPECT_STREQ(tc->member_name(13), "gp_field00");
  EXPECT_STREQ(tc->member_name(22), "gl_field12");
  for (CORBA::ULong i = 0; i < tc->member_count(); ++i) {
    CORBA::TypeCode_var m = tc->member_type(i);
    ASSERT_EQ(m->kind(), CORBA::tk_sequence);
    // A bound of 0 is how a type code reports an unbounded sequence.
    EXPECT_EQ(m->length(), 0u);
    CORBA::TypeCode_var el = m->content_type();
    EXPECT_EQ(el->kind(), CORBA::tk_char);
  }
  any <<= RTC::Gsv_message();
  // Assigning to the _var releases the previous type code before taking the new one.
  tc = any.type();
  ASSERT_EQ(tc->member_count(), 126u);
  // Indexes start at 0. The field04 entries come in groups of four, so the second group starts at
  // 8 and four groups fill 4 to 19, leaving field05 at 20.
  EXPECT_STREQ(tc->member_name(4), "gp1_field04_1_1");
  EXPECT_STREQ(tc->member_name(8), "gp1_field04_2_1");
  EXPECT_STREQ(tc->member_name(20), "gp1_field05");
  EXPECT_STREQ(tc->member_name(105), "gl3_field00");
}

// The stub library carries a type code for every struct, in the IDL's
// declaration order.
TEST(TypeCodes, EveryStructHasATypeCodeInDeclarationOrder) {
  // The pointers refer to the stubs' own type code constants, so nothing here releases them. A
  // struct added to the IDL needs an entry at the matching position.
  const std::vector<std::pair<std::string, CORBA::TypeCode_ptr>> expected = {
      {"TimedVelocity", RTC::_tc_TimedVelocity},
      {"TimedOdometry", RTC::_tc_TimedOdometry},
      {"TimedScan", RTC::_tc_TimedScan},
      {"Path", RTC::_tc_Path},
      {"PathSeq", RTC::_tc_PathSeq},
      {"TimedObstacle", RTC::_tc_TimedObstacle},
      {"TimedMovingObstacle", RTC::_tc_TimedMovingObstacle},
      {"TimedObstacles", RTC::_tc_TimedObstacles},
      {"TimedMovingObstacles", RTC::_tc_TimedMovingObstacles},
      {"TimedParticle", RTC::_tc_TimedParticle},
      {"TimedParticles", RTC::_tc_TimedParticles},
      {"TimedFormationMember", RTC::_tc_TimedFormationMember},
      {"TimedFormationReference", RTC::_tc_TimedFormationReference},
      {"TimedRobotData", RTC::_tc_TimedRobotData},
      {"FormationReferenceSeq", RTC::_tc_FormationReferenceSeq},
      {"FormationMemberSeq", RTC::_tc_FormationMemberSeq},
      {"RobotDataSeq", RTC::_tc_RobotDataSeq},
      {"Gga_message", RTC::_tc_Gga_message},
      {"Gll_message", RTC::_tc_Gll_message},
      {"Gns_message", RTC::_tc_Gns_message},
      {"Grs_message", RTC::_tc_Grs_message},
      {"Gsa_message", RTC::_tc_Gsa_message},
      {"Gst_message", RTC::_tc_Gst_message},
      {"Gsv_message", RTC::_tc_Gsv_message},
      {"Hdt_message", RTC::_tc_Hdt_message},
      {"Rmc_message", RTC::_tc_Rmc_message},
      {"Vtg_message", RTC::_tc_Vtg_message},
      {"Zda_message", RTC::_tc_Zda_message},
      {"TimedLegacyData", RTC::_tc_TimedLegacyData},
      {"TimedJgd2000Position", RTC::_tc_TimedJgd2000Position},
      {"TimedGpsData", RTC::_tc_TimedGpsData},
      {"Timed19Position", RTC::_tc_Timed19Position},
      {"TimedRobotPosition", RTC::_tc_TimedRobotPosition},
      {"TimedMapData", RTC::_tc_TimedMapData},
      {"Arc", RTC::_tc_Arc},
      {"Node", RTC::_tc_Node},
      {"TimedArcNode", RTC::_tc_TimedArcNode},
      {"Line", RTC::_tc_Line},
      {"Circle", RTC::_tc_Circle},
      {"TimedLandmark", RTC::_tc_TimedLandmark},
      {"TimedMapOrder", RTC::_tc_TimedMapOrder},
      {"RobotPosition", RTC::_tc_RobotPosition},
      {"TimedPath", RTC::_tc_TimedPath},
      {"TimedMeshOrder", RTC::_tc_TimedMeshOrder},
      {"VelloqTest", Kesh::_tc_VelloqTest},
      {"TimedVelocity", Kesh::_tc_TimedVelocity},
      {"TimedPosition", Kesh::_tc_TimedPosition},
      {"TimedPose2D", Kesh::_tc_TimedPose2D},
      {"TimedPose2DSeq", Kesh::_tc_TimedPose2DSeq},
      {"TimedPath2DSeq", Kesh::_tc_TimedPath2DSeq},
      {"TimedVelocity2D", Kesh::_tc_TimedVelocity2D},
      {"TimedState", Kesh::_tc_TimedState}};
  ASSERT_EQ(expected.size(), 52u);
  // name() carries no module, so this compares bare struct names, as the regular expression below
  // does.
  for (const auto& e : expected) EXPECT_EQ(std::string(e.second->name()), e.first);

  // The IDL source declares the structs in the same order.
  std::ifstream in(std::string(RTC_IDL_DIR) + "/Quandrel.idl");
  std::stringstream text;
  text << in.rdbuf();
  std::string src = text.str();
  // Matches the text alone, so the word struct followed by another word inside an IDL comment
  // would also count as a declaration.
  std::regex decl("struct\\s+(\\w+)");
  std::vector<std::string> declared;
  for (auto it = std::sregex_iterator(src.begin(), src.end(), decl); it != std::sregex_iterator(); ++it)
    declared.push_back((*it)[1]);
  // Also catches an IDL file that could not be opened: the text is then empty and 0 names are
  // compared with 52.
  ASSERT_EQ(declared.size(), expected.size());
  for (size_t i = 0; i < declared.size(); ++i) EXPECT_EQ(declared[i], expected[i].first) << i;
}
