#pragma once

// A port number free for both TCP and UDP now, for a listener the test starts later. It lies outside the
// range the system hands out for port 0, so another test's listener or a connect cannot take it in the
// meantime; only another test picking the same one at random can.
int freeHostPort();
