#pragma once

// A port number free for both TCP and UDP now, for a listener the test starts later. It lies outside the
// range the system hands out for port 0, so another test's listener or a connect cannot take it in the
// meantime, and no other test is handed it while this process runs.
int freeHostPort();
