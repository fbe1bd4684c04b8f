/*
 * Raises atomic flags; repeated calls before a take count once.
 */
#include "pendrake_servant.h"

void PendrakeSVC_impl::Stop() { stopRequested.store(true); }

void PendrakeSVC_impl::Go() { goRequested.store(true); }
