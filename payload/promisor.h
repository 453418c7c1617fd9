// A partial (blobless) clone lacks objects git fetches from its promisor
// remote when it needs them, as git archive does in the clone. The build's
// own repository for it is told of those remotes alone (their URLs and
// filters, nothing else of the configuration), so that git fetches them
// the same way, into the build's repository: each object is checked
// against its id, so nothing fetched can change the payload.
#pragma once

#include <string>
#include <vector>

#include "error.h"
#include "payload/git.h"

namespace fenu::payload {

// Tells `clean` of the promisor remotes of `git_dir` (extensions.partialclone's
// first); returns their names, none where `git_dir` is no partial clone.
Result<std::vector<std::string>> borrow_promisor(const Git& git, const std::string& git_dir,
                                                 const std::string& clean);

}  // namespace fenu::payload
