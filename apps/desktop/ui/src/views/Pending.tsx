/** The stand-in for a screen whose subsystem is not part of this build yet. */
interface PendingProps {
  /** The screen's title. */
  title: string;
  /** What the screen will hold. */
  about: string;
}

export function Pending({ title, about }: PendingProps) {
  return (
    <section class="pending-screen" aria-label={title}>
      <h1 class="screen-title">{title}</h1>
      <p class="muted">{about}</p>
    </section>
  );
}
