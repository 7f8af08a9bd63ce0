/*
 * Renders the exception being handled as one line: rethrowing it lets each catch clause pick text
 * by type.
 */
#include "host/error.h"

#include <exception>

namespace host {

std::string DescribeCurrentException() {
  try {
    throw;
  } catch (const Error& e) {
    return "run-time error " + std::to_string(e.number()) + " (" + e.source() + "): " + e.description();
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "an exception of unknown type";
  }
}

}  // namespace host
