#pragma once

class QXmlStreamReader;

// XML from outside (a property list on disk, the release feed) is read as
// the elements and text it holds, never as more: whatever a document declares
// for itself (entities, attribute defaults) is refused, because a few bytes
// of it can stand for gigabytes once expanded or repeated.
namespace tovrel::OwnXmlMarkup {

// Makes the reader refuse to expand any entity the document declares, as soon
// as the first reference is met, in the content and in the DOCTYPE alike.
// The predefined entities (&amp; and the like) and character references are
// no declarations and stay.
void refuseExpansion(QXmlStreamReader &xml);

// At a DTD token: whether the DOCTYPE declares markup of its own (entities,
// attribute lists, elements, notations) instead of only naming an outside
// DTD, which is never fetched.
bool declaresAny(const QXmlStreamReader &xml);

} // namespace tovrel::OwnXmlMarkup
