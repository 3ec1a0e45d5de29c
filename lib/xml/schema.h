#pragma once
// Checks of element content against a small subset of XML Schema. They apply only
// below an element whose schema links name a SchemaContext; everything else is allowed.

#include "core/stringarrays.h"
#include "core/strings.h"
#include "xml/element.h"

#include <atomic>

namespace vesk::xml {

inline constexpr const char* SCHEMA_NAMESPACE = "http://www.w3.org/2001/XMLSchema";
inline constexpr const char* SCHEMA_INSTANCE_NAMESPACE = "http://www.w3.org/2001/XMLSchema-instance";

// A schema document that elements point to. The document and the context must
// outlive every element bound to them; the elements never delete either.
class SchemaContext {
public:
    explicit SchemaContext(const Element& schemaRoot) : root(schemaRoot) { ++live; }
    SchemaContext(const SchemaContext&) = delete;
    SchemaContext& operator=(const SchemaContext&) = delete;
    ~SchemaContext() { --live; }

    // Whether any schema context exists: without one no element is bound, and
    // the checks of a tree end without walking it.
    static bool anyExists() { return live.load(std::memory_order_relaxed) > 0; }

    // The first global group (attribute group) whose "name" equals name exactly; null when none.
    const Element* findGroup(const STRING& name);
    const Element* findAttributeGroup(const STRING& name);

    const Element& root;
    XmlArray groupCache;
    XmlArray attributeGroupCache;
    // The message of the last value check that failed.
    STRING lastError;

private:
    static inline std::atomic<int> live{0};
};

// Whether parent may take child. An admitted child declared with a known type is
// bound to that type's definition. Group references that form a cycle refuse the child.
bool checkChildBySchema(SchemaContext& context, const Element& parent, const Element& child);
bool checkAttributeBySchema(SchemaContext& context, const Element& element, const STRING& name,
                            const STRING& value);
// A failed check leaves its message in the context's lastError.
bool checkValueByType(SchemaContext& context, const STRING& value, const STRING& typeName);

// The sequence, choice or all of a definition, or of the group it refers to; null when
// there is none or when group references form a cycle.
const Element* getContentModel(SchemaContext& context, const Element& definition);
const Element* resolveGroup(SchemaContext& context, const Element& group);
const Element* findSimpleType(const Element& schemaRoot, const STRING& name);
void getEnumerationValues(const Element& simpleType, ArrayOfStrings& names);

// Append the declared names (and, when given, the declaring elements, entry for entry).
// On a cycle of group references they append nothing and answer false.
bool collectElementDeclarations(SchemaContext& context, const Element& model, ArrayOfStrings& names,
                                XmlArray* declarations);
bool collectAttributeDeclarations(SchemaContext& context, const Element& definition, ArrayOfStrings& names,
                                  XmlArray* declarations);
// The attributes declared for an element's complex type; empty on a cycle of attribute groups.
void getAttributeDeclarations(SchemaContext& context, const Element& element, ArrayOfStrings& names,
                              XmlArray* declarations);
// The declared type as written, prefix included; empty for an undeclared attribute.
STRING getAttributeType(SchemaContext& context, const Element& element, const STRING& name);
void getAttributeValueChoices(SchemaContext& context, const Element& element, unsigned index,
                              ArrayOfStrings& names);

} // namespace vesk::xml
