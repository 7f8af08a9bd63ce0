#include "host/files/files.h"

namespace host::files {

const char* Describe(ReadError error) {
  switch (error) {
    case ReadError::None: return "read";
    case ReadError::NotFound: return "cannot be opened";
    case ReadError::NotRegular: return "not a regular file";
    case ReadError::Empty: return "empty";
    case ReadError::TooLarge: return "too large";
    case ReadError::Short: return "could not be read in full";
  }
  return "unknown";
}

}  // namespace host::files
