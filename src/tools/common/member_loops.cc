#include "tools/common/member_loops.h"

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
    const std::string line = "  " + m.verb + ": " + extracted_as(m.name.stored, dos_names[i]);
    out << line;
    OutputFile& file = extractor.open(dos_names[i]);
    ProgressMarks marks(file, out, m.size, marks_for(m.size, line.size(), progress_wanted()));
    try {
      decode(i, marks);
    } catch (...) {
      out << "\n";  // the message that follows starts a line of its own
      throw;
    }
    out << "\n";
    extractor.close(file, m.modified);
  }
  out.flush();
  extractor.commit();
}

void test_members(const Tool& tool, const std::vector<TestedMember>& members, std::ostream& out,
                  const MemberDecoder& decode, const IsMemberFailure& is_member_failure) {
  size_t failed = 0;
  for (size_t i = 0; i < members.size(); ++i) {
    const TestedMember& m = members[i];
    out << m.line;
    try {
      formats::NullSink sink;
      ProgressMarks marks(sink, out, m.size, marks_for(m.size, m.line.size(), progress_wanted()));
      decode(i, marks);
      out << "  OK\n";
    } catch (const std::exception& e) {
      if (!is_member_failure(e)) throw;
      ++failed;
      out << "  FAILED\n";
      report(tool, out, e.what());
    }
  }
  out.flush();
  if (failed > 0)
    throw ToolError(std::to_string(failed) + " of " + std::to_string(members.size()) +
                    " members failed the test");
}

}  // namespace tools
