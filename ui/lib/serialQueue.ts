/**
 * Runs asynchronous tasks one after another, in the order they were queued. A failing task does not
 * stop the queue; its failure goes to its own caller only.
 */
export function createSerialQueue() {
  let tail: Promise<unknown> = Promise.resolve();
  return function enqueue<T>(task: () => Promise<T>): Promise<T> {
    const run = tail.then(task, task);
    tail = run.catch(() => undefined);
    return run;
  };
}
