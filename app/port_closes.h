#pragma once

// A closed port's record is freed on the user-interface thread once its
// device's close notice has reached the port's hidden window. A program that
// ends waits for those notices, or the records of its last ports are lost.

// Waits for the devices' callbacks and delivers what they posted, until
// nothing more arrives. The clock must be gone or stopped.
void AwaitPortCloses();
