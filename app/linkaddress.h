#pragma once

#include <QString>

// What a link must be to be handed to the desktop, which opens it with whatever program it has
// for the address's scheme.
namespace LinkAddress {

// An address that can be opened exactly as written: not empty, no blank, no control or format
// character (a line break, a direction mark), and one that parses as an address. Any scheme:
// a product page, a manual as a local file, a mail address.
bool isAddress(const QString &text);

// An absolute http or https address with a host. A link that reaches the program over the
// network (the update server's download link) must be one: a local file or another program's
// scheme there would be opened on a stranger's word.
bool isWebAddress(const QString &text);

} // namespace LinkAddress
