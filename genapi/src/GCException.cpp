#include <GenICam/GCException.h>
#include <cstring>

namespace GenICam {

GenericException::GenericException(const gcstring& description, const char* sourceFile, unsigned sourceLine,
                                   const char* exceptionType)
    : m_description(description), m_sourceFile(sourceFile ? sourceFile : ""), m_sourceLine(sourceLine),
      m_type(exceptionType ? exceptionType : "GenericException") {
    // Only the file's base name: the build folder says nothing to the reader.
    const char* slash = std::strrchr(m_sourceFile.c_str(), '/');
    gcstring base = slash ? gcstring(slash + 1) : m_sourceFile;
    m_what = m_description + " : " + m_type + " thrown (file '" + base + "', line " + std::to_string(m_sourceLine) + ")";
}

} // namespace GenICam
