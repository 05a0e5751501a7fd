/*
 * Hands the list presenter pointers to the owner's own widgets.
 */
#include "tests/support/list_owner.h"

namespace TestSupport {

ListOnlyOwner::ListOnlyOwner()
{
    Lists.Attach({&List, &Name, &Code, &Secret, &Pane, &Modify, &Delete});
}

} // namespace TestSupport
