#include "tools/common/member_loops.h"

#include "formats/printable/printable.h"
#include "tools/common/progress.h"

namespace tools {

void extract_members(FlatExtractor& extractor, const std::vector<ExtractedMember>& members,
                     std::ostream& out, const MemberDecoder& decode) {
  std::vector<MemberName> names;
  names.reserve(members.size());
  for (const ExtractedMember& m : members) names.push_back(m.name);
  const std::vector<std::string> dos_names = extractor.claim_all(names);

  for (size_t i = 0; i < members.size(); ++i) {
    const ExtractedMember& m = members[i];
    if (m.name.folder) {
      extractor.make_folder(dos_names[i], m.modified);
      continue;
    }
    const std::string line =
        "  " + m.verb + ": " + extracted_as(m.name.stored, dos_names[i], m.name.utf8);
    out << line;
    OutputFile& file = extractor.open(dos_names[i]);
    ProgressMarks marks(file, out, m.size, marks_for(m.size, formats::shown_width(line), progress_wanted()));
    try {
      decode(i, marks);
    } catch (...) {
      marks.end_line("\n");  // the message that follows starts a line of its own
      throw;
    }
    marks.end_line("\n");
    extractor.close(file, m.modified);
  }
  out.flush();
  extractor.commit();
}

void test_members(const Tool& tool, std::string_view archive, const std::vector<TestedMember>& members,
                  std::ostream& out, const MemberDecoder& decode,
                  const IsMemberFailure& is_member_failure) {
  size_t failed = 0;
  for (size_t i = 0; i < members.size(); ++i) {
    const TestedMember& m = members[i];
    const std::string line = "  Testing: " + formats::padded(m.name, 12);
    out << line;
    formats::NullSink sink;
    ProgressMarks marks(sink, out, m.size, marks_for(m.size, formats::shown_width(line), progress_wanted()));
    try {
      decode(i, marks);
      marks.end_line("  OK\n");
    } catch (const std::exception& e) {
      if (!is_member_failure(e)) throw;
      ++failed;
      marks.end_line("  FAILED\n");
      report(tool, out, e.what());
    }
  }
  out.flush();
  const auto count = [](size_t n) { return std::to_string(n) + (n == 1 ? " member" : " members"); };
  if (failed > 0)
    throw ToolError(std::string(archive) + ": " + std::to_string(failed) + " of " +
                    count(members.size()) + " failed the test");
  out << "No errors in " << archive << ": " << count(members.size()) << " tested\n";
}

}  // namespace tools
