#pragma once

namespace orbel::test
{
/** How long the calling thread has waited for the X server's replies so far, in ms. A virtual
    display on a busy machine answers slowly; that is the display's time, not the editor's. */
double xServerReplyWaitMs();
} // namespace orbel::test
