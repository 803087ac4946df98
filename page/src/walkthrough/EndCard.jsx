import { BrandMark } from '../brand/BrandMark.jsx';

// The walkthrough's last word, over the whole stage.
export function EndCard({ opacity }) {
  return (
    <div class="endcard" style={{ opacity }}>
      <BrandMark size={62} r={14} />
      <h2 class="endcard-h">Your RAW files never move.</h2>
      <p class="endcard-p">Culling, developing and rendering all run on your machine.</p>
    </div>
  );
}
