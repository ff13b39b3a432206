// Requests of one kind where only the latest one's answer may change the screen: `next()` starts
// a request and gives the test of whether it is still the latest, `drop()` makes every request
// started so far stale.
export class Latest {
  private started = 0;

  next(): () => boolean {
    const mine = ++this.started;
    return () => mine === this.started;
  }

  drop(): void {
    this.started++;
  }
}
