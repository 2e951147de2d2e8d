// The file that the converter's editing tests open: a small CM file with a
// PDF, a CSV and a document whose name holds a bracketed path.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "KeldFileBuilder.h"
#include "TestSupport.h"
#include "model/KeldFile.h"

namespace keld::converter::fixture {

inline const std::string kPdfBytes = "%PDF-1.4\r\nscript body\x00\xff";
inline const std::string kCsvBytes = "a,b\r\n1,2\r\n";

/// Writes the file to `path` with the record `fields` (a CM length of 0.1 s
/// and a creation date unless given) and the bext `remarks`; returns `path`.
inline std::string WriteKeld(const std::string& path, std::map<std::string, std::string> fields = {},
                             const std::string& remarks = "remarks")
{
    using keld::test::Document;
    using keld::test::NoteId;
    fields.emplace("CMLength", "0.1");
    fields.emplace("CreationDate", "2004/07/01");
    return keld::test::KeldFileBuilder()
        .Fmt()
        .Data(9600)
        .BextChunk(remarks)
        .CmcdChunk(fields)
        .Marks(0, 2400, 7200, 9600,
               {Document(NoteId(1), "Script.pdf", kPdfBytes), Document(NoteId(2), "sheet.csv", kCsvBytes),
                Document(NoteId(3), "Script[1].pdf", "not a stored path")})
        .WriteTo(path);
}

/// The file at `path` as the converter reads it (its messages go nowhere).
inline std::unique_ptr<KeldFile> Load(const std::string& path)
{
    static keld::test::RecordingPrompt silent;  // the file keeps its prompt as long as it lives
    return LoadKeldFile(path, silent);
}

}  // namespace keld::converter::fixture
