// Bytes the server tests' hand-written peers send: a manager's logon and an agent's
// registration, as the real console and agent send them.
#pragma once

#include <string>

namespace vorna::test {

inline const std::string kAuthOk =
    "<VORNA><AUTH><USERNAME>admin</USERNAME><PASSWORD>secret</PASSWORD></AUTH></VORNA>";
inline const std::string kAgentGuid = "0123456789abcdef0123456789abcdef";
inline const std::string kRegistration =
    "<VORNA><ClientVersion>2.9</ClientVersion><GUID>" + kAgentGuid +
    "</GUID><SID>S-1-22-1-0</SID><DomainName>HQ</DomainName><UserName>ann</UserName>"
    "<ComputerName>PC1</ComputerName><OSVersion>6,1,Debian</OSVersion></VORNA>\r\n";

}  // namespace vorna::test
